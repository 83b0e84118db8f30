// The installed-function table, the installation that defines it in the
// kernel together with the package text, and the trampolines that read each
// call's arguments and run its handler.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "formats/file_io.h"
#include "link/link.h"
#include "link/link_internal.h"
#include "link/package/package.h"
#include "link/requests.h"
#include "link/requests_internal.h"

// ---------------------------------------------------------------------------
// Argument reading shared by the trampolines. Everything obtained from the
// link is kept here so that it can be handed back in one place, whether the
// reading stopped early or the handler has run.

enum { MAX_STRING_ARGS = 5, MAX_LIST_ARGS = 3 };

// The reading state of one call. Once a read fails, `ok` stays 0 and every later arg function
// reads nothing and returns its default, so a trampoline can read all its arguments in a row and
// test once. The trampolines here read at most three strings and at most three lists, which is
// within the two bounds.
struct CallArgs {
    MLINK link;
    int ok;
    const char *strings[MAX_STRING_ARGS];
    // Counts the strings held in strings[]; releaseArgs hands each one back with kitReleaseString.
    int stringCount;
    double *lists[MAX_LIST_ARGS];  // malloc'd by readRealList
    int listCount;
};

// Must come first for each call. The memset leaves no string or list to release and both counts at
// zero, so a release after an early failure frees only what was actually read.
static void beginArgs(CallArgs *args, MLINK link)
{
    memset(args, 0, sizeof *args);
    args->link = link;
    args->ok = 1;
}

static int argInteger(CallArgs *args)
{
    int value = 0;
    // On a failed or skipped read the caller gets 0. That value is never passed on, because
    // argsReady then fails the call.
    if (args->ok && !MLGetInteger(args->link, &value))
        args->ok = 0;
    return value;
}

// No request takes an infinity or a NaN: in the view, the lights or the
// scene one would spread to every later answer and frame. Such a call fails
// before its handler runs, so nothing changes.
static double argReal(CallArgs *args)
{
    double value = 0;
    if (args->ok && (!MLGetDouble(args->link, &value) || !isfinite(value)))
        args->ok = 0;
    return value;
}

static const char *argString(CallArgs *args)
{
    const char *text = nullptr;
    if (args->ok) {
        // Only a string the link delivered is recorded, so releaseArgs never hands back one that
        // was not obtained.
        if (MLGetString(args->link, &text))
            args->strings[args->stringCount++] = text;
        else
            args->ok = 0;
    }
    // After a failure the caller still gets a valid text, the empty one, rather than a null
    // pointer.
    return text ? text : "";
}

static double *argRealList(CallArgs *args, int *length)
{
    double *values = nullptr;
    long count = 0;
    if (args->ok) {
        // readRealList reports success with 1, and only then is the array kept in lists[] for
        // releaseArgs to free. The long count is narrowed to int for the handlers, and a failed
        // read, now or earlier, gives a length of 0 whatever count holds.
        if (readRealList(args->link, &values, &count) == 1) {
            args->lists[args->listCount++] = values;  // finite numbers only
        } else {
            args->ok = 0;
        }
    }
    *length = args->ok ? static_cast<int>(count) : 0;
    return values;
}

// Discards the rest of the call packet once the arguments are read; 1 when
// the handler may run.
static int endArgs(CallArgs *args)
{
    // MLNewPacket runs only when every argument was read, so an earlier failure is not hidden. If
    // the discard itself fails, the call fails too.
    if (args->ok && !MLNewPacket(args->link))
        args->ok = 0;
    return args->ok;
}

// Strings go back through kitReleaseString and lists through free. Zeroing the counts afterwards
// makes a second release do nothing.
static void releaseArgs(CallArgs *args)
{
    for (int i = 0; i < args->stringCount; i++)
        kitReleaseString(args->link, args->strings[i]);
    for (int i = 0; i < args->listCount; i++)
        free(args->lists[i]);
    args->stringCount = args->listCount = 0;
}

// Ends the argument reading; 0 (so that the dispatcher answers $Failed) when
// it failed, after handing everything back.
static int argsReady(CallArgs *args)
{
    // On a read failure everything is released here. On success the caller must call done after
    // the handler to release what is held.
    if (endArgs(args))
        return 1;
    releaseArgs(args);
    return 0;
}

// Called after the handler has run: it hands back what the arguments held and reports the call as
// answered, whatever the handler put.
static int done(CallArgs *args)
{
    releaseArgs(args);
    return 1;
}

// The answer of the two integer-valued entries. A link library may deliver
// the kernel's messages only from inside its own calls: looking at the link
// first lets an abort that came while the handler ran reach the flag.
static int putTyped(MLINK link, int value)
{
    MLReady(link);
    // When the flag shows an abort, the answer becomes Abort[] in place of the value.
    if (linkAbort)
        return MLPutFunction(link, "Abort", 0);
    return MLPutInteger(link, value);
}

// ---------------------------------------------------------------------------
// Trampolines

static int callPoolSize(MLINK link)
{
    CallArgs args;
    beginArgs(&args, link);
    // No read was made, so a failure leaves nothing to release.
    if (!argsReady(&args))
        return 0;
    return putTyped(link, qxGetPoolSize());
}

static int callPutGraphics3D(MLINK)
{
    // Reads nothing and discards nothing. The whole call packet, its List argument included, is
    // still on the link when qxPutGraphics3D runs, and the call counts as answered.
    qxPutGraphics3D();
    return 1;
}

// Builds a trampoline for a handler without arguments. Only the rest of the packet is discarded,
// and since nothing is held there is no call to done.
#define NO_ARGUMENTS(name, handler)                                                                \
    static int name(MLINK link)                                                                    \
    {                                                                                              \
        CallArgs args;                                                                             \
        beginArgs(&args, link);                                                                    \
        if (!argsReady(&args))                                                                     \
            return 0;                                                                              \
        handler();                                                                                 \
        return 1;                                                                                  \
    }

NO_ARGUMENTS(callClearContents, qxClearContents)
NO_ARGUMENTS(callReset, qxReset)
NO_ARGUMENTS(callShowWindow, qxShowWindow)
NO_ARGUMENTS(callHideWindow, qxHideWindow)
NO_ARGUMENTS(callIconifyWindow, qxIconifyWindow)
NO_ARGUMENTS(callPopWindow, qxPopWindow)
NO_ARGUMENTS(callPushWindow, qxPushWindow)
NO_ARGUMENTS(callStopSpin, qxStopSpin)
NO_ARGUMENTS(callSendBoundingBox, qxSendBoundingBox)
NO_ARGUMENTS(callSendViewPoint, qxSendViewPoint)
NO_ARGUMENTS(callSendLightSources, qxSendLightSources)
NO_ARGUMENTS(callSendGraphics, MLSendGraphics)
NO_ARGUMENTS(callSendFrameBuffer, MLSendFrameBuffer)
NO_ARGUMENTS(callSendTextureInfo, qxSendTextureInfo)

static int callZoom(MLINK link)
{
    CallArgs args;
    beginArgs(&args, link);
    // A zoom that is not a finite real fails the call before qxZoom runs, so nothing changes.
    double factor = argReal(&args);
    if (!argsReady(&args))
        return 0;
    qxZoom(factor);
    return done(&args);
}

static int callSpin(MLINK link)
{
    CallArgs args;
    beginArgs(&args, link);
    double angle = argReal(&args);
    int axisCount;
    // The kernel's pattern asks for three reals, but the length actually read is passed to qxSpin
    // along with the list.
    double *axis = argRealList(&args, &axisCount);
    if (!argsReady(&args))
        return 0;
    qxSpin(angle, axis, axisCount);
    return done(&args);
}

static int callReshape(MLINK link)
{
    CallArgs args;
    beginArgs(&args, link);
    // Width and height are passed on unchecked; any range check is up to qxReshape.
    int width = argInteger(&args);
    int height = argInteger(&args);
    if (!argsReady(&args))
        return 0;
    qxReshape(width, height);
    return done(&args);
}

// Reads a file-name argument (or a texture prefix, which names files too)
// and decodes it into a buffer of `size` bytes; a name that cannot be
// decoded or is too long for the buffer fails the call rather than name
// another file. A refused texture prefix is told of as the file it was for
// (`writing`) not written.
static const char *argFileName(CallArgs *args, char *fileName, size_t size = FILE_NAME_SIZE,
                               const char *writing = nullptr)
{
    // Read even after a failure, so received is always a valid text (empty in that case).
    const char *received = argString(args);
    // A name is decoded only while every earlier argument read well. For the two texture prefixes
    // this means fileName, passed as writing, already holds a decoded name.
    if (args->ok && !decodeFileName(received, fileName, size)) {
        args->ok = 0;
        if (writing)
            fprintf(stderr,
                    "Quorvex: %s not written: a texture prefix is longer than %zu bytes or not "
                    "valid text\n",
                    shownName(writing), size - 1);
        else {
            const char *shown = shownName(received);
            // The shown name is cut at 200 bytes, with "..." marking the cut, so a long name
            // cannot flood the error output.
            fprintf(stderr, "Quorvex: %.200s%s refused: longer than %zu bytes or not valid text\n",
                    shown, strlen(shown) > 200 ? "..." : "", size - 1);
        }
    }
    // The text as received is returned as well, so a handler gets both the kernel's form and the
    // decoded one.
    return received;
}

static int callWritePOVray(MLINK link)
{
    CallArgs args;
    char fileName[FILE_NAME_SIZE];
    char polygonPrefix[MAX_TEXTURE_PREFIX + 1], meshPrefix[MAX_TEXTURE_PREFIX + 1];
    beginArgs(&args, link);
    // Read in the pattern's order: the file name, then the two texture prefixes. Each prefix
    // buffer has room for MAX_TEXTURE_PREFIX bytes plus the terminator.
    const char *received = argFileName(&args, fileName);
    argFileName(&args, polygonPrefix, sizeof polygonPrefix, fileName);
    argFileName(&args, meshPrefix, sizeof meshPrefix, fileName);
    if (!argsReady(&args))
        return 0;
    // The handler gets the name both as received and in decoded form.
    mlWritePOVray(received, fileName, polygonPrefix, meshPrefix);
    return done(&args);
}

static int callWrite3DMF(MLINK link)
{
    CallArgs args;
    char fileName[FILE_NAME_SIZE];
    beginArgs(&args, link);
    const char *received = argFileName(&args, fileName);
    // Read in the pattern's order: the file name, then the light flag and the view flag.
    int saveLights = argInteger(&args);
    int saveView = argInteger(&args);
    if (!argsReady(&args))
        return 0;
    mlWrite3DMF(received, fileName, saveLights, saveView);
    return done(&args);
}

static int callWriteDXF(MLINK link)
{
    CallArgs args;
    char fileName[FILE_NAME_SIZE];
    beginArgs(&args, link);
    const char *received = argFileName(&args, fileName);
    double tubeSize = argReal(&args);
    int segments = argInteger(&args);
    double pointSize = argReal(&args);
    double angle = argReal(&args);
    if (!argsReady(&args))
        return 0;
    mlWriteDXF(received, fileName, tubeSize, segments, pointSize, angle);
    return done(&args);
}

static int callWritePostScript(MLINK link)
{
    CallArgs args;
    char fileName[FILE_NAME_SIZE];
    beginArgs(&args, link);
    const char *received = argFileName(&args, fileName);
    int bitmap = argInteger(&args);
    if (!argsReady(&args))
        return 0;
    mlWritePostScript(received, fileName, bitmap);
    return done(&args);
}

static int callWriteVRML(MLINK link)
{
    CallArgs args;
    char fileName[FILE_NAME_SIZE];
    char polygonPrefix[MAX_TEXTURE_PREFIX + 1], meshPrefix[MAX_TEXTURE_PREFIX + 1];
    beginArgs(&args, link);
    const char *received = argFileName(&args, fileName);
    // In the pattern, two integer flags sit between the file name and the prefixes, and the reads
    // must follow that order because the link hands arguments in sequence.
    int headLight = argInteger(&args);
    int extrusion = argInteger(&args);
    argFileName(&args, polygonPrefix, sizeof polygonPrefix, fileName);
    argFileName(&args, meshPrefix, sizeof meshPrefix, fileName);
    if (!argsReady(&args))
        return 0;
    mlRawWriteVRML(received, fileName, headLight, extrusion, polygonPrefix, meshPrefix);
    return done(&args);
}

static int callPolygonReduce(MLINK link)
{
    CallArgs args;
    beginArgs(&args, link);
    double tolerance = argReal(&args);
    int iterations = argInteger(&args);
    if (!argsReady(&args))
        return 0;
    // The reduction's integer result is the call's answer; it becomes Abort[] if an abort arrived
    // meanwhile.
    return putTyped(link, MLPolygonReduce(tolerance, iterations));
}

// Builds the trampoline for handlers whose only argument is a file name, which they receive both
// as sent and as decoded.
#define FILE_ONLY(name, handler)                                                                   \
    static int name(MLINK link)                                                                    \
    {                                                                                              \
        CallArgs args;                                                                             \
        char fileName[FILE_NAME_SIZE];                                                             \
        beginArgs(&args, link);                                                                    \
        const char *received = argFileName(&args, fileName);                                       \
        if (!argsReady(&args))                                                                     \
            return 0;                                                                              \
        handler(received, fileName);                                                               \
        return done(&args);                                                                        \
    }

FILE_ONLY(callLoad3Script, QxLoad3Script)
FILE_ONLY(callLoadDXF, QxLoadDXF)
FILE_ONLY(callLoadOFF, QxLoadOFF)
FILE_ONLY(callWriteOFF, qxWriteOFF)

static int callWritePNG(MLINK link)
{
    CallArgs args;
    char fileName[FILE_NAME_SIZE];
    beginArgs(&args, link);
    const char *received = argFileName(&args, fileName);
    // The gamma must be finite, like every real read here, or the call fails before mlRawWritePNG
    // runs.
    double gamma = argReal(&args);
    int interlace = argInteger(&args);
    if (!argsReady(&args))
        return 0;
    mlRawWritePNG(received, fileName, gamma, interlace);
    return done(&args);
}

static int callWriteDepthBuffer(MLINK link)
{
    CallArgs args;
    char fileName[FILE_NAME_SIZE];
    beginArgs(&args, link);
    const char *received = argFileName(&args, fileName);
    int format = argInteger(&args);
    double gamma = argReal(&args);
    int interlace = argInteger(&args);
    double scale = argReal(&args);
    if (!argsReady(&args))
        return 0;
    mlRawWriteDepthBuffer(received, fileName, format, gamma, interlace, scale);
    return done(&args);
}

static int callWriteSIRDS(MLINK link)
{
    CallArgs args;
    char fileName[FILE_NAME_SIZE];
    beginArgs(&args, link);
    const char *received = argFileName(&args, fileName);
    // These reads must keep the pattern's order (dpiOut, trueWidth, eyeSeparation, mu, osample,
    // scale), since the link hands the arguments in sequence.
    int dpiOut = argInteger(&args);
    double trueWidth = argReal(&args);
    double eyeSeparation = argReal(&args);
    double mu = argReal(&args);
    int oversample = argInteger(&args);
    double scale = argReal(&args);
    if (!argsReady(&args))
        return 0;
    mlRawWriteSIRDS(received, fileName, dpiOut, trueWidth, eyeSeparation, mu, oversample, scale);
    return done(&args);
}

static int callLoadPNGTexture(MLINK link)
{
    CallArgs args;
    char fileName[FILE_NAME_SIZE];
    beginArgs(&args, link);
    const char *received = argFileName(&args, fileName);
    double gamma = argReal(&args);
    if (!argsReady(&args))
        return 0;
    mlLoadPNGTexture(received, fileName, gamma);
    return done(&args);
}

static int callGraphicsToTexture(MLINK link)
{
    CallArgs args;
    beginArgs(&args, link);
    int clip = argInteger(&args);
    // Tests ok directly instead of calling argsReady, so MLNewPacket is not called and the rest of
    // the packet is still unread when mlGraphicsToTexture runs. Nothing is held, so there is no
    // call to done.
    if (!args.ok)
        return 0;
    mlGraphicsToTexture(clip);
    return 1;
}

static int callRasterToTexture(MLINK link)
{
    CallArgs args;
    beginArgs(&args, link);
    int byteCount = argInteger(&args);
    int width = argInteger(&args);
    int height = argInteger(&args);
    int dataCount;
    double *data = argRealList(&args, &dataCount);
    if (!argsReady(&args))
        return 0;
    // dataCount travels with data. byteCount, width and height are not checked against it here.
    mlRasterToTexture(byteCount, width, height, data, dataCount);
    return done(&args);
}

static int callMapTexture(MLINK link)
{
    CallArgs args;
    beginArgs(&args, link);
    int target = argInteger(&args);
    int textureId = argInteger(&args);
    int mapType = argInteger(&args);
    int moveCount, axisCount, scaleCount;
    // These three lists fill all MAX_LIST_ARGS slots; reading a fourth would need that bound
    // raised.
    double *move = argRealList(&args, &moveCount);
    double *axis = argRealList(&args, &axisCount);
    double angle = argReal(&args);
    double *scale = argRealList(&args, &scaleCount);
    double scaleU = argReal(&args);
    double scaleV = argReal(&args);
    if (!argsReady(&args))
        return 0;
    mlMapTexture(target, textureId, mapType, move, moveCount, axis, axisCount, angle, scale,
                 scaleCount, scaleU, scaleV);
    return done(&args);
}

static int callRotate3D(MLINK link)
{
    CallArgs args;
    beginArgs(&args, link);
    int what = argInteger(&args);
    int axisCount, centerCount;
    // The pattern checks only VectorQ, not length, so the counts go to qxRotate3D with the lists.
    double *axis = argRealList(&args, &axisCount);
    double angle = argReal(&args);
    double *center = argRealList(&args, &centerCount);
    int update = argInteger(&args);
    if (!argsReady(&args))
        return 0;
    qxRotate3D(what, axis, axisCount, angle, center, centerCount, update);
    return done(&args);
}

static int callTranslate3D(MLINK link)
{
    CallArgs args;
    beginArgs(&args, link);
    int what = argInteger(&args);
    double x = argReal(&args);
    double y = argReal(&args);
    double z = argReal(&args);
    int update = argInteger(&args);
    if (!argsReady(&args))
        return 0;
    qxTranslate3D(what, x, y, z, update);
    return done(&args);
}

// ---------------------------------------------------------------------------
// The table: one record per installed function. A record's index is its
// position, the number the kernel sends back in its calls; the blanks inside
// some patterns are part of the text the kernel receives.

constexpr FuncEntry funcTable[FUNC_TABLE_SIZE] = {
    {0, "DravikPoolSize[]", "{}", 0, 0, callPoolSize, "qxGetPoolSize"},
    {1, "QxPutGraphics3D[l_List]", "{l}", 0, 2, callPutGraphics3D, "qxPutGraphics3D"},
    {2, "QxClear[]", "{}", 0, 0, callClearContents, "qxClearContents"},
    {3, "QxReset[]", "{}", 0, 0, callReset, "qxReset"},
    {4, "QxShowWindow[]", "{}", 0, 0, callShowWindow, "qxShowWindow"},
    {5, "QxHideWindow[]", "{}", 0, 0, callHideWindow, "qxHideWindow"},
    {6, "QxIconifyWindow[]", "{}", 0, 0, callIconifyWindow, "qxIconifyWindow"},
    {7, "QxPopWindow[]", "{}", 0, 0, callPopWindow, "qxPopWindow"},
    {8, "QxPushWindow[]", "{}", 0, 0, callPushWindow, "qxPushWindow"},
    {9, "QxStopSpin[]", "{}", 0, 0, callStopSpin, "qxStopSpin"},
    {10, "QxZoom[zoom_Real]", "{zoom}", 1, 0, callZoom, "qxZoom"},
    {11,
     "QxSpin[angle_Real,l_ /;                                     VectorQ[l,Real==Head[#] &] && "
     "3==Length[l]]",
     "{angle,l}", 2, 0, callSpin, "qxSpin"},
    {12, "QxReshapeWindow[width_Integer,height_Integer]", "{width,height}", 2, 0, callReshape,
     "qxReshape"},
    {13, "QxGetPlotRange[]", "{}", 0, 0, callSendBoundingBox, "qxSendBoundingBox"},
    {14, "QxGetViewPoint[]", "{}", 0, 0, callSendViewPoint, "qxSendViewPoint"},
    {15, "qxRawGetLightSources[]", "{}", 0, 0, callSendLightSources, "qxSendLightSources"},
    {16, "qxRawWritePOVRay[fname_String,ptexpre_String,mtexpre_String]", "{fname,ptexpre,mtexpre}",
     3, 0, callWritePOVray, "mlWritePOVray"},
    {17, "qxWrite3DMF[fname_String,savelight_Integer,                 saveview_Integer]",
     "{fname,savelight,saveview}", 3, 0, callWrite3DMF, "mlWrite3DMF"},
    {18,
     "qxWriteDXF[fname_String,                            "
     "ts_Real,tseg_Integer,psize_Real,tangle_Real]",
     "{fname,ts,tseg,psize,tangle}", 5, 0, callWriteDXF, "mlWriteDXF"},
    {19, "qxWritePostScript[fname_String,wbitmap_Integer]", "{fname,wbitmap}", 2, 0,
     callWritePostScript, "mlWritePostScript"},
    {20,
     "qxRawWriteVRML[fname_String,                       "
     "headl_Integer,useext_Integer,ptpre_String,mtpre_String]",
     "{fname,headl,useext,ptpre,mtpre}", 5, 0, callWriteVRML, "mlRawWriteVRML"},
    {21, "QxGetGraphics3D[]", "{}", 0, 0, callSendGraphics, "MLSendGraphics"},
    {22, "QxGetRasterImage[]", "{}", 0, 0, callSendFrameBuffer, "MLSendFrameBuffer"},
    {23, "qxPolygonReduce[tol_Real,iter_Integer]", "{tol,iter}", 2, 0, callPolygonReduce,
     "MLPolygonReduce"},
    {24, "QxLoad3Script[fname_String]", "{fname}", 1, 0, callLoad3Script, "QxLoad3Script"},
    {25, "QxLoadDXF[fname_String]", "{fname}", 1, 0, callLoadDXF, "QxLoadDXF"},
    {26, "QxLoadOFF[fname_String]", "{fname}", 1, 0, callLoadOFF, "QxLoadOFF"},
    {27, "qxWriteOFF[fname_String]", "{fname}", 1, 0, callWriteOFF, "qxWriteOFF"},
    {28, "qxRawWritePNG[fname_String,gamma_Real,inter_Integer]", "{fname,gamma,inter}", 3, 0,
     callWritePNG, "mlRawWritePNG"},
    {29,
     "qxRawWriteDepthPNG[fname_String,fmt_Integer,                  "
     "gamma_Real,inter_Integer,scale_Real]",
     "{fname,fmt,gamma,inter,scale}", 5, 0, callWriteDepthBuffer, "mlRawWriteDepthBuffer"},
    {30,
     "qxRawWriteSIRDS[fname_String,                               "
     "dpiOut_Integer,trueWidth_Real,                            "
     "eyeSeparation_Real,mu_Real,osample_Integer,scale_Real]",
     "{fname,dpiOut,trueWidth,eyeSeparation,mu,osample,scale}", 7, 0, callWriteSIRDS,
     "mlRawWriteSIRDS"},
    {31, "qxRawLoadPNGTexture[fname_String,gamma_Real]", "{fname,gamma}", 2, 0, callLoadPNGTexture,
     "mlLoadPNGTexture"},
    {32, "qxRawPutMathTexture[clip_Integer,dispstr_String]", "{clip,dispstr}", 1, 2,
     callGraphicsToTexture, "mlGraphicsToTexture"},
    {33,
     "qxRawPutRasterTexture[                                    "
     "bytec_Integer,w_Integer,h_Integer,data_]",
     "{bytec,w,h,data}", 4, 0, callRasterToTexture, "mlRasterToTexture"},
    {34, "QxGetTextureInformation[]", "{}", 0, 0, callSendTextureInfo, "qxSendTextureInfo"},
    {35,
     "qxRawMapTexture[gid_Integer,texid_Integer,              "
     "maptype_Integer,                                      "
     "move_List /; 3==Length[move],                         "
     "axis_List /; 3==Length[axis],                         "
     "angle_Real,                                           "
     "scale_List /; 3==Length[scale],                       "
     "scaleU_Real,scaleV_Real                              ]",
     "{gid,texid,maptype,                          move,axis,angle,scale,scaleU,scaleV}", 9, 0,
     callMapTexture, "mlMapTexture"},
    {36, "qxRotate3D[what_Integer,axis_?VectorQ,th_Real,cntr_?VectorQ,update_Integer]",
     "{what,axis,th,cntr,update}", 5, 0, callRotate3D, "qxRotate3D"},
    {37, "qxTranslate3D[what_Integer,nx_Real,ny_Real,nz_Real,update_Integer]",
     "{what,nx,ny,nz,update}", 5, 0, callTranslate3D, "qxTranslate3D"},
};

// Evaluated at compile time: each record's index must equal its position, so a record moved or
// left out breaks the build instead of sending calls to the wrong trampoline.
static constexpr bool indicesArePositions()
{
    for (int i = 0; i < FUNC_TABLE_SIZE; i++)
        if (funcTable[i].index != i)
            return false;
    return true;
}
static_assert(indicesArePositions(), "every installed function's index is its position");

// ---------------------------------------------------------------------------
// Installation

int sendDefineExternal(MLINK link, const char *pattern, const char *argumentNames, int index)
{
    // Puts DefineExternal[pattern, argumentNames, index]. The first put that fails ends it with 0,
    // and an error left on the link also gives 0.
    if (!MLPutFunction(link, "DefineExternal", 3) || !MLPutString(link, pattern) ||
        !MLPutString(link, argumentNames) || !MLPutInteger(link, index))
        return 0;
    return MLError(link) == MLEOK;
}

// packageText holds the groups one after another, each a run of strings ended by a null; a null
// where a group would begin ends the table. For example, in {"a", "b", null, "c", null, null},
// group 0 is "ab", group 1 is "c", and group 2 gives 0.
int sendPackageString(MLINK link, int group)
{
    if (group < 0)
        return 0;
    int i = 0;
    // Skips the earlier groups: past each one's strings, then past its null.
    for (int g = 0; g < group; g++) {
        if (!packageText[i])
            return 0;  // the table ends before the group
        while (packageText[i])
            i++;
        i++;
    }
    if (!packageText[i])
        return 0;

    // The group's total length is needed first, because the string is put as one token whose
    // pieces each say how many bytes are still to come.
    long total = 0;
    for (int k = i; packageText[k]; k++)
        total += static_cast<long>(strlen(packageText[k]));
    if (!MLPutNext(link, MLTKSTR))
        return 0;
    long remaining = total;
    for (int k = i; packageText[k]; k++) {
        long length = static_cast<long>(strlen(packageText[k]));
        // For example, pieces of 10 and 4 bytes give a total of 14. The first put says 4 bytes
        // remain and the last says 0, which ends the string.
        remaining -= length;
        if (!MLPut8BitCharacters(link, remaining,
                                 reinterpret_cast<const unsigned char *>(packageText[k]), length))
            return 0;
    }
    return MLError(link) == MLEOK;
}

int installFunctions(MLINK link)
{
    if (!MLActivate(link))
        return 0;
    // Records 0 to 11 end with QxSpin, so its definition goes out before package group 0.
    for (int i = 0; i <= 11; i++)
        if (!sendDefineExternal(link, funcTable[i].pattern, funcTable[i].argumentNames,
                                funcTable[i].index))
            return 0;
    // The package's second rule for QxSpin has to follow its definition.
    if (!sendPackageString(link, 0))
        return 0;
    for (int i = 12; i < FUNC_TABLE_SIZE; i++)
        if (!sendDefineExternal(link, funcTable[i].pattern, funcTable[i].argumentNames,
                                funcTable[i].index))
            return 0;
    // Groups 1 onward follow the last definition; group 0 has already been sent.
    int groups = packageGroupCount();
    for (int g = 1; g < groups; g++)
        if (!sendPackageString(link, g))
            return 0;
    // End closes the installation. The flush then sends everything, and its result becomes the
    // function's result.
    if (!MLPutSymbol(link, "End"))
        return 0;
    return MLFlush(link);
}

// ---------------------------------------------------------------------------
// Answers and file names

int putFailed() { return MLPutSymbol(currentLink, "$Failed"); }

// CompoundExpression[symbol::tag = text, Message[symbol::tag, <count
// arguments>], $Failed] up to the arguments, which the caller puts.
static int putFailedMessageHead(MLINK link, const char *symbol, const char *tag, const char *text,
                                int count)
{
    // The && chain stops at the first put that fails and returns 0. Message gets 1 + count
    // arguments: the MessageName put here plus the caller's count values. For example, count 2
    // gives Message three arguments, matching `1` and `2` in the text.
    return MLPutFunction(link, "CompoundExpression", 3) && MLPutFunction(link, "Set", 2) &&
           MLPutFunction(link, "MessageName", 2) && MLPutSymbol(link, symbol) &&
           MLPutString(link, tag) && MLPutString(link, text) &&
           MLPutFunction(link, "Message", 1 + count) && MLPutFunction(link, "MessageName", 2) &&
           MLPutSymbol(link, symbol) && MLPutString(link, tag);
}

int putFailedWithMessage(const char *symbol, const char *tag, const char *text, const int *args,
                         int count)
{
    MLINK link = currentLink;
    int ok = putFailedMessageHead(link, symbol, tag, text, count);
    // Stops at the first failed put. $Failed, the third part of the CompoundExpression, is put
    // only when everything before it went out.
    for (int i = 0; ok && i < count; i++)
        ok = MLPutInteger(link, args[i]);
    return ok && MLPutSymbol(link, "$Failed");
}

// A UTF-8 text in the kit's escaped form: printable ASCII as it stands, a
// backslash doubled, any other character escaped; a byte that begins no
// UTF-8 character stands for itself.
static int putUtf8Text(MLINK link, const char *text)
{
    size_t length = strlen(text);
    // No escape below is longer than eight characters, and each one consumes at least one input
    // byte, so 8 * length bytes plus the terminator always suffice.
    char *escaped = static_cast<char *>(malloc(8 * length + 1));
    if (!escaped)
        return 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = p + length;
    size_t n = 0;
    while (p < end) {
        long code = *p;
        size_t used = 1;
        static const long LEAST[4] = {0, 0x80, 0x800, 0x10000};
        // The number of continuation bytes a lead byte announces: 0xc2 to 0xdf one, 0xe0 to 0xef
        // two, 0xf0 to 0xf4 three. Every other byte announces none and is taken alone.
        int follow = code >= 0xf5 ? 0 : code >= 0xf0 ? 3 : code >= 0xe0 ? 2 : code >= 0xc2 ? 1 : 0;
        // Decoding is tried only when all the announced continuation bytes lie before the end.
        if (follow && static_cast<size_t>(end - p) > static_cast<size_t>(follow)) {
            // 0x3f >> follow keeps the lead byte's payload bits: 5 for a two-byte form, 4 for
            // three bytes, 3 for four.
            long c = code & (0x3f >> follow);
            int k = 1;
            for (; k <= follow && (p[k] & 0xc0) == 0x80; k++)
                c = c << 6 | (p[k] & 0x3f);
            // A character is accepted only with every continuation byte present, no overlong form
            // (nothing below LEAST) and a value within Unicode; otherwise the lead byte stands
            // alone. For example, 0xc3 0xa9 gives 0xe9, put as "\351", while a lone 0xff stays 255
            // and becomes "\377".
            if (k > follow && c >= LEAST[follow] && c <= 0x10ffff) {
                code = c;
                used = static_cast<size_t>(follow) + 1;
            }
        }
        // Each snprintf size counts the escape plus its terminator, which the next character or
        // the final terminator overwrites. Control characters and 0x7f also take the octal form.
        if (code == '\\')
            n += static_cast<size_t>(snprintf(escaped + n, 3, "\\\\"));
        else if (code >= 0x20 && code < 0x7f)
            escaped[n++] = static_cast<char>(code);
        else if (code < 0x100)
            n += static_cast<size_t>(snprintf(escaped + n, 5, "\\%03lo", code));
        else if (code < 0x10000)
            n += static_cast<size_t>(snprintf(escaped + n, 7, "\\:%04lx", code));
        else
            n += static_cast<size_t>(snprintf(escaped + n, 9, "\\|%06lx", code));
        p += used;
    }
    escaped[n] = 0;
    int ok = MLPutString(link, escaped);
    free(escaped);
    return ok;
}

// Works like putFailedWithMessage, but each argument is a text; a null one is sent as the empty
// text.
int putFailedWithTexts(const char *symbol, const char *tag, const char *text,
                       const char *const *args, int count)
{
    MLINK link = currentLink;
    int ok = putFailedMessageHead(link, symbol, tag, text, count);
    for (int i = 0; ok && i < count; i++)
        ok = putUtf8Text(link, args[i] ? args[i] : "");
    return ok && MLPutSymbol(link, "$Failed");
}

void answerTrue()
{
    // Outside a call there is nothing pending to answer, so nothing is put. Inside one, the flush
    // sends True at once.
    if (inCall) {
        MLPutSymbol(currentLink, "True");
        MLFlush(currentLink);
    }
}

// The UTF-8 of a character code; the number of bytes (1 to 4).
static size_t utf8Bytes(long code, unsigned char *q)
{
    // Expects code from 0 to 0x10ffff and room for four bytes in q; decodeFileName ensures both.
    // For example, 0x20ac gives e2 82 ac.
    if (code < 0x80) {
        q[0] = static_cast<unsigned char>(code);
        return 1;
    }
    if (code < 0x800) {
        q[0] = static_cast<unsigned char>(0xc0 | (code >> 6));
        q[1] = static_cast<unsigned char>(0x80 | (code & 0x3f));
        return 2;
    }
    if (code < 0x10000) {
        q[0] = static_cast<unsigned char>(0xe0 | (code >> 12));
        q[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3f));
        q[2] = static_cast<unsigned char>(0x80 | (code & 0x3f));
        return 3;
    }
    q[0] = static_cast<unsigned char>(0xf0 | (code >> 18));
    q[1] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3f));
    q[2] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3f));
    q[3] = static_cast<unsigned char>(0x80 | (code & 0x3f));
    return 4;
}

int decodeFileName(const char *received, char *out, size_t size)
{
    const char *cursor = received, *end = received + strlen(received);
    size_t n = 0;
    while (cursor < end) {
        const char *at = cursor;
        // MLNextCharacter decodes one character of the kit's escaped form starting at `at` and
        // moves cursor past it.
        long code = MLNextCharacter(&cursor, end);
        // A backslash that comes back as itself from one byte began no
        // escape, and a byte outside printable ASCII came unescaped: the kit
        // never hands such a text, and the name it meant is unknown.
        unsigned char first = static_cast<unsigned char>(at[0]);
        int stray = cursor - at < 2 && (first == '\\' || first < 0x20 || first > 0x7e);
        // No file name holds a NUL, and half of a surrogate pair has no UTF-8.
        int fits = code > 0 && cursor > at && !stray && code <= 0x10ffff &&
                   !(code >= 0xd800 && code <= 0xdfff);
        unsigned char bytes[4];
        // fits refuses NUL and any non-positive code. It also refuses a step that consumed
        // nothing, which would otherwise loop forever.
        size_t k = fits ? utf8Bytes(code, bytes) : 0;
        // The >= test keeps one byte for the terminator. For example, with size 8, seven one-byte
        // characters fit and an eighth fails. On failure, out becomes empty whenever it has any
        // room.
        if (!fits || n + k >= size) {
            if (size)
                out[0] = 0;
            return 0;
        }
        memcpy(out + n, bytes, k);
        n += k;
    }
    // An empty name with size 0 gets here, and there is no room even for the terminator.
    if (!size)
        return 0;
    out[n] = 0;
    return 1;
}
