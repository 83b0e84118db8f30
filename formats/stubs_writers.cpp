// Placeholders until the writers land.
#include "formats/formats.h"

// Each returns 1 at once, writing nothing and leaving the given path untouched.
int writePOVray(const char *, int, const char *, const char *) { return 1; }
int writeVRML(const char *, int, int, const char *, const char *) { return 1; }
int write3DMF(const char *, int, int) { return 1; }
int writeDXF(const char *) { return 1; }
