// Placeholders until the readers land.
#include "formats/formats.h"

int read3Script(const char *) { return 1; }
int ReadDXF(const char *) { return 1; }
int readOFF(const char *) { return 1; }
void setReaderDefaults() {}
int writeOFF(const char *) { return 1; }
