// Placeholders until the rest of the scene lands.
#include <stdlib.h>

#include "scene/scene.h"

int glContextAvailable = 0;
char textureMapName[256] = "planar";

// reducePolygons always reports 0, the loader and default mapping always return null, and both
// mapping calls change nothing, so callers get no texture and no reduction.
int reducePolygons(int, double, PointOctreeNode *) { return 0; }
Texture2D *loadPNGTexture(Texture2D *, const char *, double, int) { return nullptr; }
TextureMapping *defaultTextureMapping(Texture2D *) { return nullptr; }
void mapPolygonTextures(const TextureMapping *, LinePolyList *) {}
void mapMeshTextures(Mesh *) {}
// Frees each record of the list with its pixels and both names but deletes no GL texture object;
// the null it returns lets a caller write head = freeTextures(head).
Texture2D *freeTextures(Texture2D *head) {
    while (head) {
        Texture2D *next = head->next;
        free(head->pixels);
        free(head->name);
        free(head->exportName);
        free(head);
        head = next;
    }
    return nullptr;
}
