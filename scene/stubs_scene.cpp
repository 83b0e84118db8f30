// Placeholders until the scene store lands.
#include "scene/scene.h"

Vec3 *PointPool = nullptr;
Vec3 **NormalPool = nullptr;
int pointCount = 0;
int pointCapacity = 0;
PointOctreeNode *pointOctree = nullptr;
Vec3 boundingBoxMin = {0, 0, 0}, boundingBoxMax = {0, 0, 0};
ScenePoint *pointList = nullptr;
LinePolyList *lineList = nullptr;
LinePolyList *polygonList = nullptr;
Mesh *meshList = nullptr;
Texture2D *textureList = nullptr;
TextureMapping *sceneMapping = nullptr;
int nextMeshId = 2;
int nextTextureId = 1;
int centerTriangulation = 0;
int glContextAvailable = 0;
char textureMapName[256] = "planar";

void freeScene() {}
void computeVertexNormals(LinePolyList *) {}
int reducePolygons(int, double, PointOctreeNode *) { return 0; }
Texture2D *loadPNGTexture(Texture2D *, const char *, double, int) { return nullptr; }
TextureMapping *defaultTextureMapping(Texture2D *) { return nullptr; }
void mapPolygonTextures(const TextureMapping *, LinePolyList *) {}
void mapMeshTextures(Mesh *) {}
