// The scene display list: materials, lights, the compile of points, lines,
// polygons, meshes and axes, the camera and box transform, and the rebuild
// that ends every change of the scene.
#include <GL/glut.h>
#include <float.h>
#include <math.h>
#include <stdlib.h>

#include "scene/tube_geometry.h"
#include "viewer/triangle_stream.h"
#include "viewer/view_math.h"
#include "viewer/viewer.h"

// After every other header: routes this file's glBegin ... glEnd.
#include "viewer/client_arrays.h"

long sceneListCompiles = 0;

// Triangles of one batch drawn from client arrays (the vector EPS's feedback
// pass) before it is ended and a new one begun.
static const int ARRAY_BATCH_TRIANGLES = 1 << 13;

// What the list being compiled has emitted so far.
static int materialKnown = 0;
static int lastUseColour;
static double lastR, lastG, lastB;
static int polygonModeKnown = 0;
static int lastPolygonMode;

// What a run of the scene's lists leaves set, so that what follows it, in
// another list or drawn straight, goes on from there.
struct EmittedState {
    int materialKnown;
    int useColour;
    double r, g, b;
    int polygonModeKnown;
    int polygonMode;
};

static EmittedState emittedState()
{
    return {materialKnown, lastUseColour, lastR, lastG, lastB, polygonModeKnown, lastPolygonMode};
}

static void restoreEmittedState(const EmittedState &state)
{
    materialKnown = state.materialKnown;
    lastUseColour = state.useColour;
    lastR = state.r;
    lastG = state.g;
    lastB = state.b;
    polygonModeKnown = state.polygonModeKnown;
    lastPolygonMode = state.polygonMode;
}

// Forgets what the list being compiled has set: the next material or polygon
// mode is emitted whatever it is. Called at the start of a compile and after
// any step that changes these states behind the cache's back.
static void forgetEmittedState()
{
    materialKnown = 0;
    polygonModeKnown = 0;
}

// glPolygonMode(GL_FRONT_AND_BACK, mode), unless the list already set it.
static void emitPolygonMode(int mode)
{
    if (polygonModeKnown && lastPolygonMode == mode)
        return;
    glPolygonMode(GL_FRONT_AND_BACK, mode);
    polygonModeKnown = 1;
    lastPolygonMode = mode;
}

// A double as OpenGL's float: colours and light positions come from the
// link and from files as any finite double, and a value beyond the float's
// range has no float to become.
static GLfloat glFloat(double v)
{
    if (!(v >= -FLT_MAX))
        return isnan(v) ? 0.0f : -FLT_MAX;
    return v > FLT_MAX ? FLT_MAX : static_cast<GLfloat>(v);
}

void applyMaterial(int useColour, double r, double g, double b)
{
    GLfloat frontAmbient[4] = {0.35f, 0.35f, 0.35f, 1.0f};
    GLfloat backAmbient[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    GLfloat diffuse[4] = {0.6f, 0.6f, 0.6f, 1.0f};
    GLfloat frontSpecular[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    GLfloat backSpecular[4] = {0.1f, 0.1f, 0.1f, 1.0f};
    if (useColour & 1) {
        frontAmbient[0] = glFloat(0.35f * r);
        frontAmbient[1] = glFloat(0.35f * g);
        frontAmbient[2] = glFloat(0.35f * b);
        diffuse[0] = glFloat(0.6f * r);
        diffuse[1] = glFloat(0.6f * g);
        diffuse[2] = glFloat(0.6f * b);
    }
    glMaterialfv(GL_FRONT, GL_AMBIENT, frontAmbient);
    glMaterialfv(GL_BACK, GL_AMBIENT, backAmbient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT, GL_SPECULAR, frontSpecular);
    glMaterialfv(GL_BACK, GL_SPECULAR, backSpecular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 60.0f);
    // The front diffuse colour tracks the current colour (colour material is
    // on), which overrides the glMaterial call above: make the current colour
    // the material's diffuse so that the object's own colour shows.
    glColor4fv(diffuse);
}

void setMaterial(int useColour, double r, double g, double b)
{
    useColour &= 1;
    if (!useColour)
        r = g = b = 0;
    if (materialKnown && lastUseColour == useColour && lastR == r && lastG == g && lastB == b)
        return;
    applyMaterial(useColour, r, g, b);
    materialKnown = 1;
    lastUseColour = useColour;
    lastR = r;
    lastG = g;
    lastB = b;
}

void setLights(const Vec3 *positions, const Vec3 *colours, int count, Vec3 ambient)
{
    glEnable(GL_LIGHTING);
    GLfloat a[4] = {glFloat(ambient.x), glFloat(ambient.y), glFloat(ambient.z), 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, a);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    // Every polygon, mesh cell, tube and sphere of the scene runs
    // counter-clockwise seen from the side its normals point to: that side is
    // the front, so the side facing the lights is lit as the front.
    glFrontFace(GL_CCW);
    if (count > MAX_LIGHTS)
        count = MAX_LIGHTS;
    if (count < 0)
        count = 0;
    for (int i = 0; i < count; i++) {
        GLenum light = GL_LIGHT0 + i;
        glEnable(light);
        GLfloat p[4] = {glFloat(positions[i].x), glFloat(positions[i].y), glFloat(positions[i].z),
                        1.0f};
        GLfloat c[4] = {glFloat(colours[i].x), glFloat(colours[i].y), glFloat(colours[i].z), 1.0f};
        glLightfv(light, GL_POSITION, p);
        glLightfv(light, GL_AMBIENT, c);
        glLightfv(light, GL_DIFFUSE, c);
        glLightfv(light, GL_SPECULAR, c);
        glLightf(light, GL_CONSTANT_ATTENUATION, 1.0f);
        glLightf(light, GL_LINEAR_ATTENUATION, 0.25f);
        glLightf(light, GL_QUADRATIC_ATTENUATION, 0.0f);
    }
    for (int i = count; i < MAX_LIGHTS; i++)
        glDisable(GL_LIGHT0 + i);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT, GL_DIFFUSE);
}

static inline int validPoint(int index) { return index >= 0 && index < pointCount; }

static int countValidPoints(const LinePolyList *node)
{
    int n = 0;
    for (int i = 0; i < node->count; i++)
        n += validPoint(node->indices[i]);
    return n;
}

static void emitVertexNormal(const LinePolyList *node, int i)
{
    int index = node->indices[i];
    if (smoothShading && NormalPool && NormalPool[index]) {
        glNormal3dv(&NormalPool[index]->x);
        return;
    }
    Vec3 m = polygonCornerNormal(node, i);
    if (m.x != 0 || m.y != 0 || m.z != 0)
        glNormal3dv(&m.x);
}

static void tubePiece(void *, const Vec3 *a, const Vec3 *b, const Vec3 *next)
{
    if (next)
        drawTubeJoint(a, b, next, lineTubeSize, tubeSegments);
    else
        drawTube(a, b, lineTubeSize, tubeSegments);
}

// The line's pieces: a joint per inner point, a closed line's last joint
// turning towards its second point; repeated points are passed over.
static void drawLineTubes(const LinePolyList *node)
{
    for (int i = 0; i < node->count; i++)
        if (!validPoint(node->indices[i]))
            return;
    // Flipped rings run the other way round their outward normals: their
    // outside is then the clockwise side.
    if (facesFlipped)
        glFrontFace(GL_CW);
    walkTubePath(node->indices, node->count, PointPool, tubePiece, nullptr);
    if (facesFlipped)
        glFrontFace(GL_CCW);
}

// Draws at most limit nodes from list on (all of them when limit is 0) and
// returns the first node not drawn.
static const LinePolyList *drawLinesAndPolygons(const LinePolyList *list, long limit = 0)
{
    if (smoothShading)
        ensureVertexNormals();
    int tubes = linesAsTubes();
    int fillMode = wireFrame ? GL_LINE : GL_FILL;
    // Consecutive triangles go into one GL_TRIANGLES batch (the shade model
    // is smooth here, so the provoking vertex does not matter): the same
    // triangles, far fewer primitives in the list.
    int inTriangles = 0, batchTriangles = 0;
    const LinePolyList *node = list;
    for (long drawn = 0; node && (limit == 0 || drawn < limit); node = node->next, drawn++) {
        if (node->type == PRIM_LINE) {
            if (inTriangles) {
                glEnd();
                inTriangles = 0;
            }
            if (tubes) {
                emitPolygonMode(fillMode);
                setMaterial(1, node->color.x, node->color.y, node->color.z);
                drawLineTubes(node);
            } else if (countValidPoints(node) >= 2) {
                glBegin(node->count > 2 ? GL_LINE_STRIP : GL_LINES);
                for (int i = 0; i < node->count; i++)
                    if (validPoint(node->indices[i]))
                        glVertex3dv(&PointPool[node->indices[i]].x);
                glEnd();
            }
        } else if (node->type == PRIM_POLYGON) {
            // Fewer than three vertices draw nothing, and Mesa's display-list
            // compiler mishandles such polygons (it borrows vertices of other
            // primitives): they never enter the list.
            if (node->count < 3)
                continue;
            int valid = 1;
            for (int i = 0; i < node->count; i++)
                if (!validPoint(node->indices[i]))
                    valid = 0;
            if (!valid)
                continue;
            double r = node->color.x, g = node->color.y, b = node->color.z;
            if (wireFrame)
                r = g = b = wireframeGrey;
            int sameState = materialKnown && lastUseColour == 1 && lastR == r && lastG == g &&
                            lastB == b && polygonModeKnown && lastPolygonMode == fillMode;
            if (inTriangles && !(sameState && node->count == 3)) {
                glEnd();
                inTriangles = 0;
            }
            if (!inTriangles) {
                setMaterial(1, r, g, b);
                emitPolygonMode(fillMode);
                if (node->count == 3) {
                    glBegin(GL_TRIANGLES);
                    inTriangles = 1;
                } else {
                    glBegin(GL_POLYGON);
                }
            }
            for (int i = 0; i < node->count; i++) {
                emitVertexNormal(node, i);
                glVertex3dv(&PointPool[node->indices[i]].x);
            }
            if (!inTriangles)
                glEnd();
            else if (drawingFromClientArrays() && ++batchTriangles == ARRAY_BATCH_TRIANGLES) {
                // Drawn from client arrays, a batch is held in our memory
                // until it ends: ending one now and then keeps that small.
                glEnd();
                glBegin(GL_TRIANGLES);
                batchTriangles = 0;
            }
        }
    }
    if (inTriangles)
        glEnd();
    return node;
}

static const LinePolyList *drawTexturedPolygons(int mappingType, const LinePolyList *list,
                                                long limit = 0)
{
    if (smoothShading)
        ensureVertexNormals();
    const TextureMapping *mapping = sceneMapping;
    const Texture2D *texture = mapping->texture;
    int blend = texture->glFormat == GL_RGBA || texture->glFormat == GL_LUMINANCE_ALPHA;
    glEnable(GL_TEXTURE_2D);
    double scaleU = mapping->scaleU, scaleV = mapping->scaleV;
    if (blend)
        glEnable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, texture->glName);
    emitPolygonMode(GL_FILL);
    // The texture takes the place of the polygons' colours; the material it
    // is lit with is the plain one, not whatever the list set before.
    setMaterial(0, 0, 0, 0);
    const LinePolyList *node = list;
    for (long drawn = 0; node && (limit == 0 || drawn < limit); node = node->next, drawn++) {
        if (node->count < 3)
            continue;
        int valid = 1;
        for (int i = 0; i < node->count; i++)
            if (!validPoint(node->indices[i]))
                valid = 0;
        if (!valid)
            continue;
        int seam = (node->seamFlags & 9) == 9 && mappingType != MAP_PLANE;
        glBegin(GL_POLYGON);
        for (int i = 0; i < node->count; i++) {
            // A polygon added after the mapping was computed has no
            // coordinates: it takes the texture's corner.
            double s = 0, t = 0;
            if (node->texCoords) {
                s = node->texCoords[i].x;
                t = node->texCoords[i].y;
            }
            double su = (seam && fabs(s) < 0.75) ? scaleU * (s + 1) : scaleU * s;
            glTexCoord2d(su, scaleV * t);
            emitVertexNormal(node, i);
            glVertex3dv(&PointPool[node->indices[i]].x);
        }
        glEnd();
    }
    if (blend)
        glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    return node;
}

static inline void meshGridPoint(const Mesh *mesh, int k)
{
    int v = mesh->gridIndex[k];
    glNormal3dv(&mesh->normals[v].x);
    glVertex3dv(&mesh->vertices[v].x);
}

// Whether the meshes are drawn with flat shading: when the scene asks for it,
// except in feedback mode. There Mesa hands back each vertex's own lit colour
// whatever the shade model, but under flat shading it leaves the colour of a
// vertex that its clipping makes unset (it fills in only the provoking
// vertex's colour, all the rasterizer reads): the vector EPS of a mesh cut by
// the window's edge would print stale memory as colours. Smooth, the clipped
// vertices take colours interpolated between the cell's own.
static int meshesDrawnFlat()
{
    if (smoothShading)
        return 0;
    GLint mode = GL_RENDER;
    glGetIntegerv(GL_RENDER_MODE, &mode);
    return mode != GL_FEEDBACK;
}

static void drawMeshes(const Mesh *list)
{
    setMaterial(1, list->color.x, list->color.y, list->color.z);
    int flat = meshesDrawnFlat();
    if (flat)
        glShadeModel(GL_FLAT);
    emitPolygonMode(wireFrame ? GL_LINE : GL_FILL);
    for (const Mesh *mesh = list; mesh; mesh = mesh->next) {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        // Flipping negates a mesh's normals but keeps its cells' order: the
        // side its normals point to is then the clockwise one.
        if (facesFlipped)
            glFrontFace(GL_CW);
        int rows = mesh->rows, cols = mesh->cols;
        const TextureMapping *mapping = mesh->mapping;
        if (mapping && mapping->texture && mesh->texCoords) {
            const Texture2D *texture = mapping->texture;
            int blend = texture->glFormat == GL_RGBA || texture->glFormat == GL_LUMINANCE_ALPHA;
            glEnable(GL_TEXTURE_2D);
            if (blend)
                glEnable(GL_BLEND);
            glBindTexture(GL_TEXTURE_2D, texture->glName);
            double su = mapping->scaleU, sv = mapping->scaleV;
            for (int i = 0; i < rows - 1; i++)
                for (int j = 0; j < cols - 1; j++) {
                    int corners[4] = {i * cols + j, (i + 1) * cols + j, (i + 1) * cols + j + 1,
                                      i * cols + j + 1};
                    glBegin(GL_QUADS);
                    for (int k : corners) {
                        int v = mesh->gridIndex[k];
                        glNormal3dv(&mesh->normals[v].x);
                        glTexCoord2d(su * mesh->texCoords[k].x, sv * mesh->texCoords[k].y);
                        glVertex3dv(&mesh->vertices[v].x);
                    }
                    glEnd();
                }
            if (blend)
                glDisable(GL_BLEND);
            glDisable(GL_TEXTURE_2D);
        } else if (mesh->colors) {
            long available = static_cast<long>(mesh->colorRows) * mesh->colorCols;
            for (int i = 0; i < rows - 1; i++)
                for (int j = 0; j < cols - 1; j++) {
                    long c = static_cast<long>(i) * mesh->colorCols + j;
                    // Cells beyond a short colour array take the mesh colour.
                    const Vec3 *colour = (c < available) ? &mesh->colors[c] : &mesh->color;
                    glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
                    glColor3dv(&colour->x);
                    glBegin(GL_QUADS);
                    meshGridPoint(mesh, i * cols + j);
                    meshGridPoint(mesh, (i + 1) * cols + j);
                    meshGridPoint(mesh, (i + 1) * cols + j + 1);
                    meshGridPoint(mesh, i * cols + j + 1);
                    glEnd();
                }
        } else {
            glColor3d(1.0, 1.0, 1.0);
            for (int i = 0; i < rows - 1; i++)
                for (int j = 0; j < cols - 1; j++) {
                    glBegin(GL_QUADS);
                    meshGridPoint(mesh, i * cols + j);
                    meshGridPoint(mesh, (i + 1) * cols + j);
                    meshGridPoint(mesh, (i + 1) * cols + j + 1);
                    meshGridPoint(mesh, i * cols + j + 1);
                    glEnd();
                }
        }
        glPopAttrib();
    }
    if (flat)
        glShadeModel(GL_SMOOTH);
    forgetEmittedState();
}

static void drawPolygonEdges(const LinePolyList *list, double r, double g, double b)
{
    glDisable(GL_LIGHTING);
    glLineWidth(2.0f);
    glColor3d(r, g, b);
    emitPolygonMode(GL_LINE);
    glPassThrough(static_cast<GLfloat>(OUTLINES_BEGIN_MARK));
    for (const LinePolyList *node = list; node; node = node->next) {
        if (countValidPoints(node) < 3)
            continue;
        glBegin(GL_POLYGON);
        for (int i = 0; i < node->count; i++)
            if (validPoint(node->indices[i]))
                glVertex3dv(&PointPool[node->indices[i]].x);
        glEnd();
    }
    glPassThrough(static_cast<GLfloat>(OUTLINES_END_MARK));
    glLineWidth(1.0f);
    glEnable(GL_LIGHTING);
    // The colour call moved the tracked diffuse colour.
    materialKnown = 0;
}

static void drawPoints(const ScenePoint *list)
{
    if (pointSphereSize <= 0) {
        glDisable(GL_LIGHTING);
        for (const ScenePoint *p = list; p; p = p->next) {
            if (!validPoint(p->pointIndex))
                continue;
            glBegin(GL_POINTS);
            glColor3dv(&p->color.x);
            glVertex3dv(&PointPool[p->pointIndex].x);
            glEnd();
        }
        glEnable(GL_LIGHTING);
        materialKnown = 0;
    } else {
        for (const ScenePoint *p = list; p; p = p->next) {
            if (!validPoint(p->pointIndex))
                continue;
            setMaterial(1, p->color.x, p->color.y, p->color.z);
            drawSphere(&PointPool[p->pointIndex], p->size * pointSphereSize, 18, 9);
        }
    }
}

// The polygon list from node on, at most limit polygons (all when limit is 0);
// returns the first polygon not drawn.
static const LinePolyList *drawPolygonRun(const LinePolyList *node, long limit)
{
    if (textureList && sceneMapping && sceneMapping->texture && !wireFrame)
        return drawTexturedPolygons(sceneMapping->type, node, limit);
    return drawLinesAndPolygons(node, limit);
}

// ------------------------------------------------ polygons drawn from arrays
//
// A scene of polygons only is not compiled whole: its triangles are drawn
// every frame from arrays filled from the scene (triangle_stream), and only
// what follows them (outlines, axes) is a list. Flat, no corner is shared
// (each has its triangle's own normal), so a list would hold a second copy of
// the scene, six floats a corner; smooth, a batch's triangles share their
// points' vertices as the list's would. A filled triangle that covers none
// of the window's pixel centres makes no fragment: the arrays leave it out,
// and a surface of more triangles than pixels costs a few triangles a pixel,
// where its list would cost every triangle. The first frame and the first
// turn wait for no compile. The arrays hold what the list would, less those
// triangles: the same floats in the same order, so the pixels are the same.
static int polygonsStreamed = 0;

// Mesa's software rasterizer holds what it has binned of a frame until the
// frame ends or is flushed: about 75 bytes a triangle sent, 600 MB for a
// 2000 x 2000 surface when every triangle is sent; a flush makes the frame
// wait until what it sent is drawn, about 1.5 ms each. A frame that leaves
// out the triangles covering no pixel centre flushes every
// FLUSH_SENT_TRIANGLES it sends: at 1000 x 1000 (one triangle in eight sent)
// the flushes cost no measurable time, as the frame waits for the batches
// anyway, and peak memory is 305 MB against 355 MB; at 500 x 500 (a larger
// share sent) frames take 0.039 s against 0.032 s and the peak is 178 MB
// against 224 MB. Frames that send every triangle (wire frame) flush only on
// scenes over FLUSH_FROM_TRIANGLES, every FLUSH_TRIANGLES: such flushes would
// slow them by half, and below that size the memory saved is not worth it.
static const int FLUSH_SENT_TRIANGLES = 1 << 14;
static const int FLUSH_TRIANGLES = 1 << 16;
static const long FLUSH_FROM_TRIANGLES = 1L << 22;
static long streamedPolygons = 0;

// Whether the polygon list can be drawn from the stream: it holds polygons
// only (a line's drawing sets normals the stream does not follow). Counts
// them on the way.
static int polygonListStreams()
{
    streamedPolygons = 0;
    for (const LinePolyList *node = polygonList; node; node = node->next, streamedPolygons++)
        if (node->type != PRIM_POLYGON)
            return 0;
    return 1;
}

long streamedTrianglesLeftOut = 0;

// Where the frame puts the points, when a filled triangle makes fragments
// only at the pixel centres inside it: the stream may then leave out those
// that hold none.
static const StreamView *samplingView(StreamView *view)
{
    GLint renderMode = 0, sampleBuffers = 0;
    glGetIntegerv(GL_RENDER_MODE, &renderMode);
    glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
    if (wireFrame || renderMode != GL_RENDER || glIsEnabled(GL_POLYGON_SMOOTH) ||
        (sampleBuffers > 0 && glIsEnabled(GL_MULTISAMPLE)))
        return nullptr;
    glGetFloatv(GL_MODELVIEW_MATRIX, view->modelview);
    glGetFloatv(GL_PROJECTION_MATRIX, view->projection);
    glGetIntegerv(GL_VIEWPORT, view->viewport);
    return view;
}

static void drawStreamedPolygons()
{
    if (smoothShading)
        ensureVertexNormals();
    GLfloat normal[4];
    glGetFloatv(GL_CURRENT_NORMAL, normal);
    StreamView view;
    const StreamView *sampling = samplingView(&view);
    streamedTrianglesLeftOut = 0;
    if (!beginTriangleStream(polygonList, wireFrame, smoothShading, normal, sampling)) {
        drawLinesAndPolygons(polygonList);  // no memory for the batches
        return;
    }
    int fillMode = wireFrame ? GL_LINE : GL_FILL;
    int unflushed = 0;
    const int flushAfter = sampling                                  ? FLUSH_SENT_TRIANGLES
                           : streamedPolygons > FLUSH_FROM_TRIANGLES ? FLUSH_TRIANGLES
                                                                     : 0;
    const StreamItem *item;
    while ((item = nextStreamItem())->kind != STREAM_END) {
        if (item->kind == STREAM_NODE) {
            glNormal3fv(item->normal);
            drawLinesAndPolygons(item->first, 1);
            continue;
        }
        if (item->triangles == 0 && item->leftOut == 0)
            continue;
        // The list sets a run's material even when none of its triangles
        // shows.
        if (wireFrame)
            setMaterial(1, wireframeGrey, wireframeGrey, wireframeGrey);
        else
            setMaterial(1, item->first->color.x, item->first->color.y, item->first->color.z);
        emitPolygonMode(fillMode);
        streamedTrianglesLeftOut += item->leftOut;
        if (item->triangles == 0)
            continue;
        const GLsizei stride = STREAM_CORNER_FLOATS * sizeof(float);
        glVertexPointer(3, GL_FLOAT, stride, item->corners);
        glNormalPointer(GL_FLOAT, stride, item->corners + 3);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        if (item->indices)
            glDrawElements(GL_TRIANGLES, 3 * item->triangles, GL_UNSIGNED_INT, item->indices);
        else
            glDrawArrays(GL_TRIANGLES, 0, 3 * item->triangles);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        unflushed += item->triangles;
        if (flushAfter && unflushed >= flushAfter) {
            glFlush();
            unflushed = 0;
        }
    }
    // Drawn from an array, the current normal is left undefined: what follows
    // starts from the one the list would leave.
    glNormal3fv(item->normal);
}

// What the list holds after the polygons.
static void emitSceneTail()
{
    if (polygonOutlines)
        drawPolygonEdges(polygonList, blackBackground ? 1 : 0, blackBackground ? 1 : 0,
                         blackBackground ? 1 : 0);
    if (meshList)
        drawMeshes(meshList);
    if (axesType != AXES_NONE)
        drawAxes(axesType, axesOrigin, boundingBoxMin, boundingBoxMax, axesLabel[0], axesLabel[1],
                 axesLabel[2], axesFontSize, numericLabels);
}

// Everything the scene list holds, into the list being compiled or, for a
// frame drawn straight from the scene, onto the screen.
static void emitScene()
{
    forgetEmittedState();
    if (pointList)
        drawPoints(pointList);
    if (lineList)
        drawLinesAndPolygons(lineList);
    if (polygonList)
        drawPolygonRun(polygonList, 0);
    emitSceneTail();
    forgetEmittedState();
}

// A deferred polygon scene is compiled a piece at a time between the
// window's events, each piece a list of its own; the scene list, compiled
// last, calls the pieces. Until then a frame calls the pieces done so far
// and draws the rest straight from the scene: the same pixels either way.
static const long PIECE_POLYGONS = 1 << 15;
static GLuint *pieceLists = nullptr;
static int pieceCount = 0, pieceCapacity = 0;
static const LinePolyList *nextPiecePolygon = nullptr;
static EmittedState piecesEndState;
static int sceneListSmall = 0;  // one piece holds the whole deferred scene

static void deletePieces()
{
    if (pieceCount > 0 && glContextAvailable)
        for (int i = 0; i < pieceCount; i++)
            glDeleteLists(pieceLists[i], 1);
    pieceCount = 0;
    nextPiecePolygon = nullptr;
    forgetEmittedState();
    piecesEndState = emittedState();
}

void dropSceneLists()
{
    if (sceneDisplayList >= 0 && glContextAvailable)
        glDeleteLists(sceneDisplayList, 1);
    sceneDisplayList = -1;
    deletePieces();
    sceneListDeferred = 0;
    polygonsStreamed = 0;
}

void compileSceneList()
{
    sceneListDeferred = 0;
    polygonsStreamed = 0;
    deletePieces();
    if (!PointPool && !meshList)
        return;
    glPushMatrix();
    if (sceneDisplayList >= 0)
        glDeleteLists(sceneDisplayList, 1);
    sceneDisplayList = glGenLists(1);
    sceneListCompiles++;
    glNewList(sceneDisplayList, GL_COMPILE);
    emitScene();
    glEndList();
    glPopMatrix();
}

void deferSceneList()
{
    // Only polygons are drawn straight: Mesa draws meshes' quadrilaterals
    // and line strips a little differently straight and from a list (the
    // shading's last bit, a line's pixel beside a polygon), and the first
    // picture of a scene must be the one its list gives.
    if (meshList || lineList || pointList || !PointPool) {
        compileSceneList();  // without points, it leaves the list as it is
        return;
    }
    // The old list is of no more use: its memory goes before the new frame's.
    dropSceneLists();
    if (!(textureList && sceneMapping && sceneMapping->texture && !wireFrame) &&
        polygonListStreams()) {
        // The polygons are drawn from arrays every frame, and the list,
        // compiled at the first frame, holds only what follows them.
        polygonsStreamed = 1;
        return;
    }
    nextPiecePolygon = polygonList;
    sceneListDeferred = 1;
    const LinePolyList *node = polygonList;
    for (long n = 0; node && n < PIECE_POLYGONS; n++)
        node = node->next;
    sceneListSmall = node == nullptr;
}

int sceneCompilePending() { return sceneListDeferred; }

int sceneListCompilesQuickly() { return sceneListDeferred && sceneListSmall; }

int compileScenePiece()
{
    if (!sceneListDeferred)
        return 0;
    glPushMatrix();
    if (nextPiecePolygon) {
        if (pieceCount == pieceCapacity) {
            int capacity = pieceCapacity ? 2 * pieceCapacity : 64;
            GLuint *grown = static_cast<GLuint *>(realloc(pieceLists, sizeof(GLuint) * capacity));
            if (!grown) {
                glPopMatrix();
                compileSceneList();  // the whole list at once then
                return 0;
            }
            pieceLists = grown;
            pieceCapacity = capacity;
        }
        GLuint piece = glGenLists(1);
        restoreEmittedState(piecesEndState);
        glNewList(piece, GL_COMPILE);
        nextPiecePolygon = drawPolygonRun(nextPiecePolygon, PIECE_POLYGONS);
        glEndList();
        piecesEndState = emittedState();
        pieceLists[pieceCount++] = piece;
        glPopMatrix();
        return 1;
    }
    sceneDisplayList = glGenLists(1);
    sceneListCompiles++;
    glNewList(sceneDisplayList, GL_COMPILE);
    for (int i = 0; i < pieceCount; i++)
        glCallList(pieceLists[i]);
    restoreEmittedState(piecesEndState);
    emitSceneTail();
    forgetEmittedState();
    glEndList();
    glPopMatrix();
    sceneListDeferred = 0;
    return 0;
}

void ensureSceneList()
{
    while (compileScenePiece()) {
    }
}

int drawSceneDirect()
{
    if (!sceneListDeferred)
        return 0;
    glPushMatrix();
    for (int i = 0; i < pieceCount; i++)
        glCallList(pieceLists[i]);
    restoreEmittedState(piecesEndState);
    // No glFlush inside this frame: a flush between its batches leaves Mesa
    // so that the list compiled right after it draws through a slow path,
    // ten times the vertex time, for as long as the list lives.
    if (nextPiecePolygon)
        drawPolygonRun(nextPiecePolygon, 0);
    emitSceneTail();
    forgetEmittedState();
    glPopMatrix();
    return 1;
}

int scenePolygonsStreamed() { return polygonsStreamed; }

void callSceneList()
{
    if (!polygonsStreamed) {
        if (sceneDisplayList > 0)
            glCallList(sceneDisplayList);
        return;
    }
    glPushMatrix();
    forgetEmittedState();
    drawStreamedPolygons();
    if (sceneDisplayList < 0) {
        // The list goes on from the state the polygons leave, which is the
        // same every frame.
        sceneDisplayList = glGenLists(1);
        sceneListCompiles++;
        glNewList(sceneDisplayList, GL_COMPILE);
        emitSceneTail();
        forgetEmittedState();
        glEndList();
    }
    glCallList(sceneDisplayList);
    forgetEmittedState();
    glPopMatrix();
}

void drawSceneImmediate()
{
    glPushMatrix();
    emitScene();
    glPopMatrix();
}

int drawSceneFromArrays()
{
    if (!PointPool && !meshList)
        return 1;
    glPushMatrix();
    beginClientArrayDrawing();
    emitScene();
    int complete = endClientArrayDrawing();
    glPopMatrix();
    return complete;
}

void applyBoxTransform()
{
    measureBox();
    double s = maxExtent != 0 ? 2 / maxExtent : 1;
    glScaled(BoxRatios.x * s, BoxRatios.y * s, BoxRatios.z * s);
    glTranslated(-boxCenter.x, -boxCenter.y, -boxCenter.z);
}

void setView()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double h = 0.8660254037844386;
    Vec3 lo = {-h, -h, -h}, hi = {h, h, h};
    double nearDist, farDist;
    boxDistanceRange(&nearDist, &farDist, &ViewPoint, &lo, &hi);
    nearDist *= 0.25;
    gluPerspective(45.0, 1.0, nearDist, farDist);

    glMatrixMode(GL_MODELVIEW);
    GLint depth = 1;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    for (int i = 1; i < depth; i++)
        glPopMatrix();
    glLoadIdentity();

    Vec3 eye = eyeFromViewPoint(ViewPoint);
    boxCenter = boundsCentre();
    gluLookAt(eye.x, eye.y, eye.z, 0, 0, 0, ViewVertical.x, ViewVertical.y, ViewVertical.z);
    setLights(lightPosition, lightColor, lightCount, AmbientLight);
    glEnable(GL_NORMALIZE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    applyBoxTransform();
    glPushMatrix();
}

void rebuildScene()
{
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    if (textureList) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (Texture2D *texture = textureList; texture; texture = texture->next) {
            if (texture->glName >= 0 && glIsTexture(static_cast<GLuint>(texture->glName)))
                continue;
            GLuint name = 0;
            glGenTextures(1, &name);
            texture->glName = static_cast<int>(name);
            glBindTexture(GL_TEXTURE_2D, name);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexImage2D(GL_TEXTURE_2D, 0, texture->glFormat, texture->width, texture->height, 0,
                         texture->glFormat, GL_UNSIGNED_BYTE, texture->pixels);
        }
    }
    deferSceneList();
    setView();
}

void rebuildDisplay()
{
    if (mainWindow <= 0) {
        // No window, no GL context (a filter run): the next window's first
        // rebuild compiles the scene.
        sceneDisplayList = -1;
        resetPending = 1;
        return;
    }
    glutSetWindow(mainWindow);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    dropSceneLists();
    rebuildScene();
    glutPostRedisplay();
    resetPending = 1;
}
