// Placeholders until the window pictures land.
#include "formats/formats.h"

// Each does nothing: the four int writers return 0 without opening or touching the named file, and
// the two void writers return at once.
void writePostScript(const char *) {}
int writeFrameBufferPNG(const char *, int, int, int, int, int, double) { return 0; }
void writeFrameBufferEPS(const char *, int, int, int, int) {}
int writeDepthPNG(const char *, int, int, int, int, int, int, double, double) { return 0; }
int writeSIRDS(const char *, int, int, int, int, int, double, double, double, int, double)
{
    return 0;
}
