// Random-dot stereograms from a depth map (GL-free): the picture of the
// window's depths that viewer/pictures makes is built here.
#pragma once

enum {
    // The largest stereogram we build: either side, and the oversampled row.
    SIRDS_MAX_SIDE = 16384,
    SIRDS_MAX_ROW = 1 << 20,
};

// Builds the stereogram of a map whose values run from 0 (far) to 1 (near).
// Returns 1 and the new picture (outWidth x outHeight grey bytes, bottom row
// first, malloc'ed, the caller frees it) or 0 with a message on the standard
// error stream when the parameters cannot make a picture.
int makeSIRDS(unsigned char **image, int *outWidth, int *outHeight, const float *map, int mapWidth,
              int mapHeight, int dpiOut, double trueWidth, double eyeSeparation, double mu,
              int oversample);
