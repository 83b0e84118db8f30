// Handlers of the installed functions. Each runs inside a served call with its
// arguments already read (file names both as received and unescaped), puts
// exactly one answer expression on currentLink, and leaves the packet's end to
// the dispatcher. The two integer-valued ones return their value and the
// trampoline puts it (or Abort[] while an abort message is pending).
#pragma once

// 0
int qxGetPoolSize();
// 1: reads its own argument list from currentLink.
void qxPutGraphics3D();
// 2 to 9: act, then answer True (only inside a call).
void qxClearContents();
void qxReset();
void qxShowWindow();
void qxHideWindow();
void qxIconifyWindow();
void qxPopWindow();
void qxPushWindow();
void qxStopSpin();
// 10 to 15
void qxZoom(double factor);
void qxSpin(double angle, const double *axis, int axisCount);
void qxReshape(int width, int height);
void qxSendBoundingBox();
void qxSendViewPoint();
void qxSendLightSources();
// 16 to 20
void mlWritePOVray(const char *received, const char *fileName, const char *polygonPrefix,
                   const char *meshPrefix);
void mlWrite3DMF(const char *received, const char *fileName, int saveLights, int saveView);
void mlWriteDXF(const char *received, const char *fileName, double tubeSize, int tubeSegments,
                double pointSize, double tubeAngle);
void mlWritePostScript(const char *received, const char *fileName, int bitmap);
void mlRawWriteVRML(const char *received, const char *fileName, int headLight, int useExtrusion,
                    const char *polygonPrefix, const char *meshPrefix);
// 21, 22
void MLSendGraphics();
void MLSendFrameBuffer();
// 23
int MLPolygonReduce(double tolerance, int iterations);
// 24 to 31
void QxLoad3Script(const char *received, const char *fileName);
void QxLoadDXF(const char *received, const char *fileName);
void QxLoadOFF(const char *received, const char *fileName);
void qxWriteOFF(const char *received, const char *fileName);
void mlRawWritePNG(const char *received, const char *fileName, double gamma, int interlace);
void mlRawWriteDepthBuffer(const char *received, const char *fileName, int format, double gamma,
                           int interlace, double scale);
void mlRawWriteSIRDS(const char *received, const char *fileName, int dpiOut, double trueWidth,
                     double eyeSeparation, double mu, int oversample, double scale);
void mlLoadPNGTexture(const char *received, const char *fileName, double gamma);
// 32: reads the display string itself from currentLink.
void mlGraphicsToTexture(int clip);
// 33 to 37
void mlRasterToTexture(int byteCount, int width, int height, const double *data, int dataCount);
void qxSendTextureInfo();
void mlMapTexture(int target, int textureId, int mapType, const double *move, int moveCount,
                  const double *axis, int axisCount, double angle, const double *scale,
                  int scaleCount, double scaleU, double scaleV);
void qxRotate3D(int what, const double *axis, int axisCount, double angle, const double *center,
                int centerCount, int update);
void qxTranslate3D(int what, double x, double y, double z, int update);
