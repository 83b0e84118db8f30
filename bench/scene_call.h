// The head of the call that sends the program a new scene, as the benches
// that drive it over a link send it: range, view, one light, the material
// numbers, then the caller puts the list of primitives.
#pragma once

#include <mathlink.h>

static inline int putSceneCallHead(MLINK link, const double range[2][3])
{
    static const double viewPoint[3] = {1.3, -2.4, 2}, vertical[3] = {0, 0, 1};
    static const double light[3] = {1, 0, 1}, colour[3] = {1, 1, 1}, ambient[3] = {.2, .2, .2};
    static const double ratios[3] = {1, 1, 1};
    return MLPutFunction(link, "CallPacket", 2) && MLPutInteger(link, 1) &&
           MLPutFunction(link, "List", 1) && MLPutFunction(link, "List", 15) &&
           MLPutInteger(link, 1) && MLPutFunction(link, "List", 2) &&
           MLPutRealList(link, range[0], 3) && MLPutRealList(link, range[1], 3) &&
           MLPutRealList(link, viewPoint, 3) && MLPutRealList(link, vertical, 3) &&
           MLPutRealList(link, light, 3) && MLPutRealList(link, colour, 3) &&
           MLPutRealList(link, ambient, 3) && MLPutRealList(link, ratios, 3) &&
           MLPutDouble(link, 0.01) && MLPutDouble(link, 0.0) && MLPutDouble(link, 30.0) &&
           MLPutInteger(link, 1) && MLPutInteger(link, 12) && MLPutInteger(link, 0);
}
