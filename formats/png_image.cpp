// A picture held in memory (grey, grey and alpha, RGB or RGBA; rows bottom-up
// as OpenGL and the texture records keep them) written as an 8-bit PNG file.
#include <GL/gl.h>
#include <errno.h>
#include <png.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "formats/file_io.h"
#include "formats/formats.h"

// Bytes per pixel and PNG colour type of a pixel format; 0 for one we do not write.
static int pngLayout(int pixelFormat, int *colorType)
{
    switch (pixelFormat) {
    case GL_LUMINANCE:
        *colorType = PNG_COLOR_TYPE_GRAY;
        return 1;
    case GL_LUMINANCE_ALPHA:
        *colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
        return 2;
    case GL_RGB:
        *colorType = PNG_COLOR_TYPE_RGB;
        return 3;
    case GL_RGBA:
        *colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        return 4;
    default:
        return 0;
    }
}

// The system's error of a failed write, which stdio does not keep.
static int pngWriteError;

static void pngWriteData(png_structp png, png_bytep data, png_size_t length)
{
    FILE *file = static_cast<FILE *>(png_get_io_ptr(png));
    errno = 0;
    if (fwrite(data, 1, length, file) != length) {
        pngWriteError = errno ? errno : EIO;
        png_error(png, "write failed");
    }
}

// libpng's errors become the recorded cause instead of lines on stderr.
static void pngFailed(png_structp png, png_const_charp message)
{
    setWriteFailureCause(message);
    png_longjmp(png, 1);
}

static void pngWarning(png_structp, png_const_charp) {}

// Everything libpng touches lives in this function alone, and it holds only
// plain C objects: a libpng error longjmps back into it, which would skip any
// destructor. Returns 1 when the whole file was written, else 0 with the
// cause recorded.
static int encodePNG(FILE *file, png_bytep *rows, int width, int height, int colorType,
                     int interlace, double gamma)
{
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngWarning);
    if (!png) {
        setWriteFailureCause("out of memory");
        return 0;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        setWriteFailureCause("out of memory");
        return 0;
    }
    pngWriteError = 0;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (pngWriteError)
            setWriteFailureCause(strerror(pngWriteError));
        return 0;
    }
    // Flushing is left to the caller, which checks it.
    png_set_write_fn(png, file, pngWriteData, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 colorType, interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color_8 significant = {};
    if (colorType & PNG_COLOR_MASK_COLOR) {
        significant.red = significant.green = significant.blue = 8;
    } else {
        significant.gray = 8;
    }
    if (colorType & PNG_COLOR_MASK_ALPHA)
        significant.alpha = 8;
    png_set_sBIT(png, info, &significant);
    png_set_gAMA(png, info, gamma);
    png_write_info(png, info);
    png_set_packing(png);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return 1;
}

int stageImagePNG(OutputFile *out, const char *path, int width, int height, int pixelFormat,
                  const unsigned char *pixels, int interlace, double gamma)
{
    int colorType = 0;
    int bytesPerPixel = pngLayout(pixelFormat, &colorType);
    // PNG dimensions are 31-bit; the row size and the picture size must also
    // fit in memory arithmetic, or the row pointers would point outside it.
    if (!bytesPerPixel || !path || !pixels || width <= 0 || height <= 0 ||
        static_cast<size_t>(width) > SIZE_MAX / static_cast<size_t>(bytesPerPixel) ||
        static_cast<size_t>(height) >
            SIZE_MAX / (static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel)) ||
        static_cast<size_t>(height) > SIZE_MAX / sizeof(png_bytep)) {
        setWriteFailureCause("the picture has no pixels or is too large");
        return 0;
    }
    size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel);

    png_bytep *rows =
        static_cast<png_bytep *>(malloc(static_cast<size_t>(height) * sizeof(png_bytep)));
    if (!rows) {
        setWriteFailureCause("out of memory");
        return 0;
    }
    // The picture is stored bottom row first; PNG starts at the top.
    for (int i = 0; i < height; i++)
        rows[i] = const_cast<png_bytep>(pixels + static_cast<size_t>(height - 1 - i) * rowBytes);

    FILE *file = openOutputFile(out, path);
    if (!file) {
        free(rows);
        return 0;
    }
    int written = encodePNG(file, rows, width, height, colorType, interlace, gamma);
    free(rows);
    // A half-written PNG is of no use to anyone and would only look like a picture.
    if (!written) {
        discardOutputFile(out, nullptr);
        return 0;
    }
    return closeOutputFile(out);
}

int writeImagePNG(const char *path, int width, int height, int pixelFormat,
                  const unsigned char *pixels, int interlace, double gamma)
{
    OutputFile out;
    return stageImagePNG(&out, path, width, height, pixelFormat, pixels, interlace, gamma) &&
           placeOutputFile(&out, 0);
}
