// Placeholder: the start-up package file is written elsewhere.
#include "link/link.h"

int writeStartupPackage(const char *) { return 0; }
