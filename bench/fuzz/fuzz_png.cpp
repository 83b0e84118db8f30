// PNG textures from damaged files, without a GL context. The first byte
// chooses the rescaling and the gamma; the rest is the file.
#include <stddef.h>
#include <stdint.h>

#include <zlib.h>

#include <vector>

#include "bench/fuzz/fuzz_common.h"

// Mutations rarely keep the chunk checksums right, and libpng stops at the
// first wrong one: with bit 2 of the first byte set, they are put right so
// the damage reaches the decoder.
static void fixChecksums(std::vector<unsigned char> &png)
{
    size_t at = 8;
    while (at + 12 <= png.size()) {
        size_t length = static_cast<size_t>(png[at]) << 24 |
                        static_cast<size_t>(png[at + 1]) << 16 |
                        static_cast<size_t>(png[at + 2]) << 8 | png[at + 3];
        if (length > png.size() - at - 12)
            return;
        uLong crc = crc32(0, png.data() + at + 4, static_cast<uInt>(length + 4));
        unsigned char *c = png.data() + at + 8 + length;
        c[0] = static_cast<unsigned char>(crc >> 24);
        c[1] = static_cast<unsigned char>(crc >> 16);
        c[2] = static_cast<unsigned char>(crc >> 8);
        c[3] = static_cast<unsigned char>(crc);
        at += length + 12;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    glContextAvailable = 0;
    std::vector<unsigned char> png(data + 1, data + size);
    if (data[0] & 4)
        fixChecksums(png);
    const char *path = fuzzWriteFile(png.data(), png.size(), ".png");
    Texture2D *t = loadPNGTexture(nullptr, path, (data[0] & 2) ? 2.2 : 1.0, data[0] & 1);
    fuzzRemoveFile();
    if (t) {
        int c = textureComponents(t->glFormat);
        fuzzCheck(c > 0 && t->width > 0 && t->height > 0);
        fuzzCheck((t->width & (t->width - 1)) == 0 && (t->height & (t->height - 1)) == 0);
        volatile unsigned sum = 0;
        size_t bytes = static_cast<size_t>(t->width) * t->height * c;
        for (size_t i = 0; i < bytes; i++)
            sum += t->pixels[i];
        (void)sum;
        freeTextures(t);
    }
    return 0;
}
