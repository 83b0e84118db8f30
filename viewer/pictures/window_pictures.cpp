// Pictures of the main window's colours: an 8-bit RGB PNG file, or an
// Encapsulated PostScript file holding the pixels as a hexadecimal colour image.
#include <GL/gl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "formats/file_io.h"
#include "formats/formats.h"
#include "viewer/pictures/pictures.h"
#include "viewer/viewer.h"

// Renders a frame for capture and checks the requested rectangle against it. It returns 1 when the
// rectangle fits, or 0 with the failure cause set. Width and height are written back, so callers
// go on with the resolved sizes.
int drawPictureFrame(int x, int y, int *width, int *height)
{
    if (*width <= 0 || *height <= 0) {
        setWriteFailureCause("the window has no pixels");
        return 0;
    }
    FrameSize drawn = renderFrameForCapture();
    if (drawn.width <= 0 || drawn.height <= 0) {
        setWriteFailureCause("the window has no pixels");
        return 0;
    }
    // WHOLE_WINDOW stretches from the corner to the frame's far edge: for example, x = 10 in a
    // 640-wide frame gives a width of 630.
    if (*width == WHOLE_WINDOW)
        *width = drawn.width - x;
    if (*height == WHOLE_WINDOW)
        *height = drawn.height - y;
    // Pixels outside the buffers are undefined: a rectangle that leaves the
    // frame is refused rather than written with whatever they hold.
    if (x < 0 || y < 0 || *width <= 0 || *height <= 0 ||
        static_cast<long long>(x) + *width > drawn.width ||
        static_cast<long long>(y) + *height > drawn.height) {
        // Sized for the fixed text plus two ints.
        char cause[128];
        snprintf(cause, sizeof cause, "the picture's rectangle does not lie in the %d x %d window",
                 drawn.width, drawn.height);
        setWriteFailureCause(cause);
        return 0;
    }
    return 1;
}

// Reads width x height RGB pixels into a malloc'd array of 3 bytes a pixel, rows bottom first as
// glReadPixels gives them; the caller frees it. Returns null on a non-positive size, an
// overflowing byte count or a failed allocation.
unsigned char *readColourRect(int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    // Refuses any rectangle whose byte count width * height * 3 would not fit in size_t.
    if (static_cast<size_t>(width) > SIZE_MAX / 3 / static_cast<size_t>(height))
        return nullptr;
    unsigned char *pixels = static_cast<unsigned char *>(
        malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 3));
    if (!pixels)
        return nullptr;
    // Packs rows tightly. With the default alignment of 4, a 5-pixel row (15 bytes) would be
    // padded to 16 and overrun a buffer sized without padding.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glFlush();
    // Waits until every queued command has run, so the read sees the finished frame.
    glFinish();
    glReadPixels(x, y, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    return pixels;
}

// Neither renders nor checks bounds: the rectangle must already lie in the read buffer, as
// writeFrameBufferPNG ensures.
int writeReadBufferPNG(const char *path, int x, int y, int width, int height, int interlace,
                       double gamma)
{
    unsigned char *pixels = readColourRect(x, y, width, height);
    if (!pixels) {
        setWriteFailureCause("the window has no pixels or memory ran out");
        return 0;
    }
    int written = writeImagePNG(path, width, height, GL_RGB, pixels, interlace, gamma);
    free(pixels);
    return written;
}

int writeReadBufferEPS(const char *path, int x, int y, int width, int height)
{
    clearWriteFailure();
    unsigned char *pixels = readColourRect(x, y, width, height);
    if (!pixels) {
        setWriteFailureCause("the window has no pixels or memory ran out");
        return 0;
    }
    OutputFile out;
    FILE *file = openOutputFile(&out, path);
    if (!file) {
        free(pixels);
        return 0;
    }
    // The bounding box is in window pixels: the lower-left corner is (x, y) and the upper-right is
    // (x + width, y + height).
    fprintf(file,
            "%%!PS-Adobe-3.0 EPSF-3.0\n%%%% Creator Quorvex (using frame buffer)\n"
            "%%%%BoundingBox: %d %d %lld %lld\n%%EndComments\n\n",
            x, y, static_cast<long long>(x) + width, static_cast<long long>(y) + height);
    fputs("gsave\n", file);
    // One row of the image: 3 bytes a pixel, which readhexstring fills on each call of the image
    // procedure.
    fprintf(file, "/picstr %lld string def\n", static_cast<long long>(width) * 3);
    // The image sits where the rectangle lies in the window (the bounding box).
    fprintf(file, " %d  %d translate\n %d %d scale\n", x, y, width, height);
    // The matrix maps the unit square onto the image without a flip, so the first row of data, the
    // bottom one, lands at the bottom.
    fprintf(file, " %d %d 8\n [%d 0 0 %d 0 0]\n", width, height, width, height);
    fputs("{currentfile picstr readhexstring pop}\nfalse 3\n colorimage\n", file);
    // Bottom row first, which the image matrix above draws upright.
    static const char HEX[] = "0123456789ABCDEF";
    size_t total = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    // Holds 72 hex digits (36 bytes) plus the newline.
    char line[73];
    size_t used = 0;
    for (size_t i = 0; i < total; i++) {
        line[used++] = HEX[pixels[i] >> 4];
        line[used++] = HEX[pixels[i] & 15];
        // A line ends at 72 digits or at the last byte: for example, 100 bytes give lines of 72,
        // 72 and 56 digits.
        if (used == 72 || i + 1 == total) {
            line[used++] = '\n';
            fwrite(line, 1, used, file);
            used = 0;
        }
    }
    fputs("grestore\n", file);
    fputs("showpage", file);
    free(pixels);
    return commitOutputFile(&out);
}

// Draws and checks the frame before reading, so any WHOLE_WINDOW size reaches the writer already
// resolved.
int writeFrameBufferPNG(const char *path, int x, int y, int width, int height, int interlace,
                        double gamma)
{
    if (!drawPictureFrame(x, y, &width, &height))
        return 0;
    return writeReadBufferPNG(path, x, y, width, height, interlace, gamma);
}

int writeFrameBufferEPS(const char *path, int x, int y, int width, int height)
{
    // Refused before any frame is rendered.
    if (!path) {
        setWriteFailureCause("no file name");
        return 0;
    }
    if (!drawPictureFrame(x, y, &width, &height))
        return 0;
    return writeReadBufferEPS(path, x, y, width, height);
}
