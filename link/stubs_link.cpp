// Placeholders: the start-up package file is written elsewhere; the scene's
// constructors are weak so that the real ones replace them.
#include <stdlib.h>

#include "link/link.h"
#include "scene/scene.h"
#include "platform/mathlink/mathlink.h"

int writeStartupPackage(const char *) { return 0; }

__attribute__((weak)) int addPoint(double x, double y, double z)
{
    if (pointCount == pointCapacity) {
        int capacity = pointCapacity ? pointCapacity * 2 : POINT_POOL_START;
        Vec3 *pool = (Vec3 *)realloc(PointPool, capacity * sizeof(Vec3));
        if (!pool)
            exit(1);
        PointPool = pool;
        pointCapacity = capacity;
    }
    PointPool[pointCount] = {x, y, z};
    return pointCount++;
}

__attribute__((weak)) LinePolyList *addPrimitive(LinePolyList *head, int type, int *indices,
                                                 int n, double r, double g, double b)
{
    LinePolyList *node = (LinePolyList *)calloc(1, sizeof *node);
    if (!node)
        return head;
    node->indices = (int *)malloc(n * sizeof(int));
    for (int i = 0; i < n; i++)
        node->indices[i] = indices[i];
    node->count = n;
    node->type = (int16_t)type;
    node->color = {r, g, b};
    node->colorClass = -1;
    node->next = head;
    if (head)
        head->prev = node;
    return node;
}

__attribute__((weak)) Mesh *newMesh(Mesh *head, int, int, const Vec3 *, const Vec3 *, int, int,
                                    const Vec3 *)
{
    return head;
}

// The MathLink layer is written on another branch; until it is merged these
// weak placeholders let the program link (every call fails).
extern "C" {
__attribute__((weak)) MLENV MLInitialize(MLParametersPointer params) { return 0; }
__attribute__((weak)) void MLDeinitialize(MLENV env) {  }
__attribute__((weak)) MLINK MLOpenArgv(MLENV env, char **argv, char **argend, int *errp) { return 0; }
__attribute__((weak)) MLINK MLOpenString(MLENV env, const char *options, int *errp) { return 0; }
__attribute__((weak)) int MLConnect(MLINK link) { return 0; }
__attribute__((weak)) void MLClose(MLINK link) {  }
__attribute__((weak)) const char *MLErrorString(MLENV env, int error) { return 0; }
__attribute__((weak)) void MLAlert(MLENV env, const char *text) {  }
__attribute__((weak)) MLMessageHandlerObject MLCreateMessageHandler(MLENV env, MLMessageHandlerType fn, void *ref) { return 0; }
__attribute__((weak)) void MLDestroyMessageHandler(MLMessageHandlerObject handler) {  }
__attribute__((weak)) int MLSetMessageHandler(MLINK link, MLMessageHandlerObject handler) { return 0; }
__attribute__((weak)) int MLPutMessage(MLINK link, int message) { return 0; }
__attribute__((weak)) int MLReady(MLINK link) { return 0; }
__attribute__((weak)) int MLError(MLINK link) { return 0; }
__attribute__((weak)) int MLClearError(MLINK link) { return 0; }
__attribute__((weak)) const char *MLErrorMessage(MLINK link) { return 0; }
__attribute__((weak)) int MLNextPacket(MLINK link) { return 0; }
__attribute__((weak)) int MLNewPacket(MLINK link) { return 0; }
__attribute__((weak)) int MLEndPacket(MLINK link) { return 0; }
__attribute__((weak)) int MLFlush(MLINK link) { return 0; }
__attribute__((weak)) int MLGetNext(MLINK link) { return 0; }
__attribute__((weak)) int MLGetType(MLINK link) { return 0; }
__attribute__((weak)) int MLGetInteger(MLINK link, int *value) { return 0; }
__attribute__((weak)) int MLGetLongInteger(MLINK link, long *value) { return 0; }
__attribute__((weak)) int MLGetDouble(MLINK link, double *value) { return 0; }
__attribute__((weak)) int MLGetReal(MLINK link, double *value) { return 0; }
__attribute__((weak)) int MLGetString(MLINK link, const char **text) { return 0; }
__attribute__((weak)) void MLDisownString(MLINK link, const char *text) {  }
__attribute__((weak)) int MLGetSymbol(MLINK link, const char **name) { return 0; }
__attribute__((weak)) void MLDisownSymbol(MLINK link, const char *name) {  }
__attribute__((weak)) int MLGetFunction(MLINK link, const char **head, int *nargs) { return 0; }
__attribute__((weak)) int MLCheckFunction(MLINK link, const char *head, int *nargs) { return 0; }
__attribute__((weak)) int MLGetRealList(MLINK link, double **values, int *count) { return 0; }
__attribute__((weak)) void MLDisownRealList(MLINK link, double *values, int count) {  }
__attribute__((weak)) int MLTransferExpression(MLINK dest, MLINK source) { return 0; }
__attribute__((weak)) int MLNextCharacter(const char **cursor, const char *end) { return 0; }
__attribute__((weak)) int MLPutFunction(MLINK link, const char *head, int nargs) { return 0; }
__attribute__((weak)) int MLPutInteger(MLINK link, int value) { return 0; }
__attribute__((weak)) int MLPutLongInteger(MLINK link, long value) { return 0; }
__attribute__((weak)) int MLPutDouble(MLINK link, double value) { return 0; }
__attribute__((weak)) int MLPutReal(MLINK link, double value) { return 0; }
__attribute__((weak)) int MLPutString(MLINK link, const char *text) { return 0; }
__attribute__((weak)) int MLPutSymbol(MLINK link, const char *name) { return 0; }
__attribute__((weak)) int MLPutRealList(MLINK link, const double *values, int count) { return 0; }
__attribute__((weak)) int MLPutNext(MLINK link, int type) { return 0; }
__attribute__((weak)) int MLPut8BitCharacters(MLINK link, int remaining, const unsigned char *bytes, int length) { return 0; }
}
