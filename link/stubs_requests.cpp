// Placeholders for the handlers of the later requests (view and window,
// files, textures, transforms, the scene back to Mathematica): each answers
// $Failed until its real handler replaces it here.
#include "link/link_internal.h"
#include "link/requests.h"

// Nothing is cleared here. Like every handler below, this one writes $Failed through putFailed and
// changes no state.
void qxClearContents()
{
    putFailed();
}

void qxReset()
{
    putFailed();
}

void qxShowWindow()
{
    putFailed();
}

void qxHideWindow()
{
    putFailed();
}

void qxIconifyWindow()
{
    putFailed();
}

void qxPopWindow()
{
    putFailed();
}

void qxPushWindow()
{
    putFailed();
}

void qxStopSpin()
{
    putFailed();
}

// The parameters are unnamed and unused. Only the signature matches the working handler in
// requests_view.cpp.
void qxZoom(double)
{
    putFailed();
}

void qxSpin(double, const double *, int)
{
    putFailed();
}

// The window keeps its size, and no old size is sent back.
void qxReshape(int, int)
{
    putFailed();
}

void qxSendBoundingBox()
{
    putFailed();
}

void qxSendViewPoint()
{
    putFailed();
}

void qxSendLightSources()
{
    putFailed();
}

// No file is opened or written by any of these writer handlers.
void mlWritePOVray(const char *, const char *, const char *, const char *)
{
    putFailed();
}

void mlWrite3DMF(const char *, const char *, int, int)
{
    putFailed();
}

void mlWriteDXF(const char *, const char *, double, int, double, double)
{
    putFailed();
}

void mlWritePostScript(const char *, const char *, int)
{
    putFailed();
}

void mlRawWriteVRML(const char *, const char *, int, int, const char *, const char *)
{
    putFailed();
}

// Nothing of the scene or of the frame buffer goes back over the link.
void MLSendGraphics()
{
    putFailed();
}

void MLSendFrameBuffer()
{
    putFailed();
}

// No loader here reads its file, so the scene keeps what it had.
void QxLoad3Script(const char *, const char *)
{
    putFailed();
}

void QxLoadDXF(const char *, const char *)
{
    putFailed();
}

void QxLoadOFF(const char *, const char *)
{
    putFailed();
}

void qxWriteOFF(const char *, const char *)
{
    putFailed();
}

void mlRawWritePNG(const char *, const char *, double, int)
{
    putFailed();
}

void mlRawWriteDepthBuffer(const char *, const char *, int, double, int, double)
{
    putFailed();
}

void mlRawWriteSIRDS(const char *, const char *, int, double, double, double, int, double)
{
    putFailed();
}

// No texture is created or mapped, so the texture list stays as it was.
void mlLoadPNGTexture(const char *, const char *, double)
{
    putFailed();
}

void mlGraphicsToTexture(int)
{
    putFailed();
}

void mlRasterToTexture(int, int, int, const double *, int)
{
    putFailed();
}

void qxSendTextureInfo()
{
    putFailed();
}

void mlMapTexture(int, int, int, const double *, int, const double *, int, double, const double *, int, double, double)
{
    putFailed();
}

// The geometry is not checked or moved, and no box or display is updated.
void qxRotate3D(int, const double *, int, double, const double *, int, int)
{
    putFailed();
}

void qxTranslate3D(int, double, double, double, int)
{
    putFailed();
}

// Unlike the handlers above, this one writes nothing to the link. It reports only through its
// return value of -1, while the working version returns 0 when there are no polygons.
int MLPolygonReduce(double, int)
{
    return -1;
}
