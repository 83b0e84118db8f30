// Placeholder until the renderer lands: a frame drawn for reading, not swapped.
#include <GL/gl.h>

#include "formats/pictures.h"
#include "viewer/viewer.h"

__attribute__((weak)) void renderFrameForCapture()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    skipClearAndSwap = 1;
    displayScene();
    skipClearAndSwap = 0;
}
