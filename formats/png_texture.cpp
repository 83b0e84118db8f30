// Textures read from PNG files: the file opened once, its pixels decoded by
// the scene's texture code, and a texture not loaded told of with its cause.
#include <stdio.h>

#include "formats/file_io.h"
#include "formats/formats.h"
#include "scene/scene.h"

Texture2D *loadPNGTexture(Texture2D *head, const char *path, double screenGamma, int allowRescale)
{
    const char *problem;
    FILE *file = openInputFile(path, &problem);
    Texture2D *texture = nullptr;
    if (file) {
        texture = readPNGTexture(head, file, screenGamma, allowRescale);
        problem = pngTextureProblem();
        fclose(file);
    }
    if (!texture)
        fprintf(stderr, "Quorvex: texture %s not loaded: %s\n", shownName(path), problem);
    return texture;
}
