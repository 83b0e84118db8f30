// Drawing of a UI list in flat OpenGL 1.x: bevelled boxes, bitmap text.
#include <GL/glut.h>
#include <limits.h>
#include <string.h>

#include "platform/mui/mui.h"
#include "platform/mui/mui_events.h"
#include "platform/mui/mui_internal.h"

// Draws one UI list's widgets in window pixels with filled rectangles and the GLUT Helvetica 12
// bitmap font. muiDrawUIList sets up a pixel projection with the origin at the lower left, the
// same coordinates the event code uses. It clears to the background grey and then draws each
// widget in list order, so later widgets paint over earlier ones. Drawing a text box also moves
// its scroll offset, so the event code and this file share that field.
static void *const FONT = GLUT_BITMAP_HELVETICA_12;

static const float BACKGROUND[3] = {0.75f, 0.75f, 0.75f};
static const float FACE[3] = {0.85f, 0.85f, 0.85f};
static const float LIGHT_EDGE[3] = {1.0f, 1.0f, 1.0f};
static const float DARK_EDGE[3] = {0.35f, 0.35f, 0.35f};
static const float TRACK[3] = {0.55f, 0.55f, 0.55f};
static const float FIELD[3] = {1.0f, 1.0f, 1.0f};
static const float TEXT[3] = {0.0f, 0.0f, 0.0f};
static const float GREYED[3] = {0.55f, 0.55f, 0.55f};
static const float MARK[3] = {0.1f, 0.2f, 0.7f};  // radio dot, selected line
static const float MARKED_TEXT[3] = {1.0f, 1.0f, 1.0f};

static void colour(const float *c) { glColor3fv(c); }

static void fillRect(int x0, int y0, int x1, int y1) { glRecti(x0, y0, x1, y1); }

// A box with a light upper-left and dark lower-right edge (raised), or the
// other way round (sunken).
static void bevel(int x0, int y0, int x1, int y1, const float *face, int sunken)
{
    // Each fill paints over the previous one: first the whole box in one edge colour, then the
    // other edge colour shifted one pixel right and down, then the face inset by one pixel. This
    // leaves one-pixel strips on the left and top in the first colour, and on the right and bottom
    // in the second.
    colour(sunken ? DARK_EDGE : LIGHT_EDGE);
    fillRect(x0, y0, x1, y1);
    colour(sunken ? LIGHT_EDGE : DARK_EDGE);
    fillRect(x0 + 1, y0, x1, y1 - 1);
    colour(face);
    fillRect(x0 + 1, y0 + 1, x1 - 1, y1 - 1);
}

// At most count characters of s from (x, y), stopping at its end.
static void drawChars(int x, int y, const char *s, int count)
{
    glRasterPos2i(x, y);
    for (int i = 0; i < count && s[i]; i++)
        glutBitmapCharacter(FONT, static_cast<unsigned char>(s[i]));
}

// Bold text is the same string drawn a second time one pixel to the right; a null string draws
// nothing.
static void text(int x, int y, const char *s, int bold)
{
    if (!s)
        return;
    drawChars(x, y, s, INT_MAX);
    if (bold)
        drawChars(x + 1, y, s, INT_MAX);
}

static int textWidth(const char *s, int count)
{
    int width = 0;
    for (int i = 0; i < count && s[i]; i++)
        width += glutBitmapWidth(FONT, static_cast<unsigned char>(s[i]));
    return width;
}

static const float *textColour(const MuiObject *o) { return o->enabled ? TEXT : GREYED; }

static void drawButton(const MuiObject *o)
{
    bevel(o->xmin, o->ymin, o->xmax, o->ymax, FACE, o->pressed);
    if (!o->label)
        return;
    int w = textWidth(o->label, static_cast<int>(strlen(o->label)));
    // The label is centred across the button, e.g. xmin 10, xmax 90 and a 40-pixel label give x =
    // 30. When pressed, the label moves one pixel right and one down so the button looks pushed
    // in.
    int x = (o->xmin + o->xmax - w) / 2 + (o->pressed ? 1 : 0);
    int y = (o->ymin + o->ymax) / 2 - 4 - (o->pressed ? 1 : 0);
    colour(textColour(o));
    text(x, y, o->label, 0);
}

static void drawRadio(const MuiObject *o)
{
    int x0 = o->xmin, y0 = o->ymin, x1 = x0 + MUI_RADIO_SIZE, y1 = y0 + MUI_RADIO_SIZE;
    bevel(x0, y0, x1, y1, FIELD, 1);
    // A 10-pixel square, 5 pixels inside each side of the 20-pixel box, is shown while the button
    // is on or held. A held button that is still off, or a disabled one, shows it grey.
    if (o->active || o->pressed) {
        colour(o->enabled ? (o->active ? MARK : GREYED) : GREYED);
        fillRect(x0 + 5, y0 + 5, x1 - 5, y1 - 5);
    }
    colour(textColour(o));
    text(x1 + 6, y0 + 6, o->label, 0);
}

static void drawTextbox(MuiObject *o, int focused)
{
    bevel(o->xmin, o->ymin, o->xmax, o->ymax, o->enabled ? FIELD : FACE, 1);
    // Room for text is the box width less a 5-pixel margin on each side.
    int room = o->xmax - o->xmin - 10;
    // Keep the cursor in sight: scroll left to it, or right until it fits.
    if (o->scroll > o->cursor)
        o->scroll = o->cursor;
    // Scrolling moves one character at a time until the text between the scroll offset and the
    // cursor fits the room. This changes the record, which is why this drawer alone takes a
    // non-const object.
    while (o->scroll < o->cursor && textWidth(o->text + o->scroll, o->cursor - o->scroll) > room)
        o->scroll++;
    int x = o->xmin + 5, y = o->ymin + 8;
    // Only the characters that fit are drawn.
    int count = 0, width = 0;
    const char *visible = o->text + o->scroll;
    while (visible[count]) {
        int w = glutBitmapWidth(FONT, static_cast<unsigned char>(visible[count]));
        if (width + w > room)
            break;
        width += w;
        count++;
    }
    colour(textColour(o));
    drawChars(x, y, visible, count);
    // The cursor is a one-pixel bar at the width of the visible text before it; it is drawn only
    // in the focused, enabled box.
    if (focused && o->enabled) {
        int cx = x + textWidth(visible, o->cursor - o->scroll);
        colour(TEXT);
        fillRect(cx, o->ymin + 5, cx + 1, o->ymax - 5);
    }
}

static void drawSlider(const MuiObject *o)
{
    int vertical = o->kind == MUI_KIND_VSLIDER;
    bevel(o->xmin, o->ymin, o->xmax, o->ymax, TRACK, 1);
    // The thumb centre is rounded to the nearest pixel. The thumb sits one pixel inside the track
    // and looks sunken while dragged.
    int c = static_cast<int>(muiThumbCentre(o) + 0.5f), h = o->thumbHalf;
    const float *face = o->enabled ? FACE : BACKGROUND;
    if (vertical)
        bevel(o->xmin + 1, c - h, o->xmax - 1, c + h, face, o->dragging);
    else
        bevel(c - h, o->ymin + 1, c + h, o->ymax - 1, face, o->dragging);
}

static void drawTextList(const MuiObject *o)
{
    bevel(o->xmin, o->ymin, o->xmax, o->ymax, o->enabled ? FIELD : FACE, 1);
    if (!o->strings)
        return;
    int top = o->ymax - MUI_TEXTLIST_TOP_MARGIN;
    for (int i = 0; o->strings[i]; i++) {
        int y1 = top - i * MUI_TEXTLIST_LINE_HEIGHT, y0 = y1 - MUI_TEXTLIST_LINE_HEIGHT;
        if (y0 < o->ymin)
            break;
        // The selected line gets a band 2 pixels inside the box, with white text. A selection
        // below the last drawn line marks nothing.
        int marked = i == o->selected;
        if (marked) {
            colour(o->enabled ? MARK : GREYED);
            fillRect(o->xmin + 2, y0, o->xmax - 2, y1);
        }
        colour(marked ? MARKED_TEXT : textColour(o));
        text(o->xmin + 5, y0 + 4, o->strings[i], 0);
    }
}

void muiDrawUIList(int listId, int width, int height)
{
    // Viewport and projection are reset on every call, so the caller's 3D state never leaks into
    // the dialog, and the depth and lighting state is switched off for flat colour fills.
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glShadeModel(GL_FLAT);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glClearColor(BACKGROUND[0], BACKGROUND[1], BACKGROUND[2], 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    MuiUIList *list = muiFindList(listId);
    // An unknown list id leaves only the cleared background.
    if (!list)
        return;
    for (MuiObject *o = list->first; o; o = o->next) {
        switch (o->kind) {
        case MUI_KIND_BUTTON:
            drawButton(o);
            break;
        case MUI_KIND_RADIO:
            drawRadio(o);
            break;
        case MUI_KIND_LABEL:
        case MUI_KIND_BOLD_LABEL:
            colour(textColour(o));
            text(o->xmin, o->ymin, o->label, o->kind == MUI_KIND_BOLD_LABEL);
            break;
        case MUI_KIND_TEXTBOX:
            drawTextbox(o, list->focus == o);
            break;
        case MUI_KIND_VSLIDER:
        case MUI_KIND_HSLIDER:
            drawSlider(o);
            break;
        case MUI_KIND_TEXTLIST:
            drawTextList(o);
            break;
        }
    }
    glFlush();
}
