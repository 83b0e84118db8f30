// TEMPORARY: declarations of the shared dialog pieces built on another
// branch; removed when that branch is merged.
#pragma once
#include "platform/mui/mui.h"
#include "scene/scene.h"
void hideDialog(muiObject *object, MuiReason reason);
void quitFromDialog(muiObject *object, MuiReason reason);
void sphericalFromCartesian(Vec3 p, double *r, double *theta, double *phi);
