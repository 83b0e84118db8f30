// DravikPoolSize[]: the number of points in the point store.
#include "link/requests.h"
#include "scene/scene.h"

int qxGetPoolSize() { return pointCount; }
