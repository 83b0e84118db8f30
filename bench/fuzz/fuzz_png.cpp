// PNG textures from damaged files, without a GL context. The first byte
// chooses the rescaling and the gamma; the rest is the file.
#include <stddef.h>
#include <stdint.h>

#include "bench/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    glContextAvailable = 0;
    const char *path = fuzzWriteFile(data + 1, size - 1, ".png");
    Texture2D *t = loadPNGTexture(nullptr, path, (data[0] & 2) ? 2.2 : 1.0, data[0] & 1);
    if (t) {
        int c = textureComponents(t->glFormat);
        fuzzCheck(c > 0 && t->width > 0 && t->height > 0);
        fuzzCheck((t->width & (t->width - 1)) == 0 && (t->height & (t->height - 1)) == 0);
        volatile unsigned sum = 0;
        size_t bytes = (size_t)t->width * t->height * c;
        for (size_t i = 0; i < bytes; i++)
            sum += t->pixels[i];
        (void)sum;
        freeTextures(t);
    }
    return 0;
}
