// The widget layer: UI lists, widgets, their values and how they answer the
// mouse and the keyboard. Drawing lives in mui_draw.cpp.
#include <GL/freeglut.h>
#include <stdlib.h>
#include <string.h>

#include "platform/mui/mui.h"
#include "platform/mui/mui_events.h"
#include "platform/mui/mui_internal.h"

static MuiUIList *allLists = nullptr;
static MuiUIList *activeList = nullptr;

// Walks the lists from newest to oldest. It returns nullptr when no list has this id. Because
// muiNewUIList reuses an existing id instead of adding another list, at most one list can match.
MuiUIList *muiFindList(int id)
{
    for (MuiUIList *list = allLists; list; list = list->next)
        if (list->id == id)
            return list;
    return nullptr;
}

// The GLUT callbacks use this to find the list for the current window. muiAttachUIList gives a
// window to only one list at a time, so the first match is the only one.
static MuiUIList *listOfWindow(int window)
{
    for (MuiUIList *list = allLists; list; list = list->next)
        if (list->window == window)
            return list;
    return nullptr;
}

// A redisplay of the list's own window; nothing while it has none.
static void redisplay(MuiUIList *list)
{
    if (list && list->window > 0)
        glutPostWindowRedisplay(list->window);
}

// Runs the widget's callback with its window current.
static void fire(MuiObject *object, MuiReason reason)
{
    // A widget without a callback is skipped before the current window is touched, so the current
    // window stays as it was.
    if (!object->callback)
        return;
    MuiUIList *list = object->list;
    // The callback runs with the list's window current, so any GLUT or GL call it makes acts on
    // that window. The window is switched only when a different one is current.
    if (list && list->window > 0 && glutGetWindow() != list->window)
        glutSetWindow(list->window);
    object->callback(object, reason);
}

static float clampUnit(float v)
{
    // Every comparison with NaN is false, so NaN falls into the same branch as negatives. For
    // example, -0.3 gives 0, 1.7 gives 1 and 0.4 stays 0.4.
    if (!(v >= 0))  // NaN too
        return 0;
    return v > 1 ? 1 : v;
}

int muiLabelWidthGuess(const char *text)
{
    // Width is estimated from the character count alone, so "abc" gives 3 * MUI_CHAR_WIDTH_GUESS.
    // A null text gives 0.
    return text ? static_cast<int>(strlen(text)) * MUI_CHAR_WIDTH_GUESS : 0;
}

// ---------------------------------------------------------------------------
// Lists

void muiNewUIList(int id)
{
    // Calling this with an id that already exists makes no new list. It only makes that list
    // active again, so later widgets are appended to it.
    MuiUIList *list = muiFindList(id);
    if (!list) {
        list = static_cast<MuiUIList *>(calloc(1, sizeof *list));
        // If allocation fails, the active list stays whatever it was before.
        if (!list)
            return;
        list->id = id;
        // New lists are prepended, so allLists runs from newest to oldest.
        list->next = allLists;
        allLists = list;
    }
    activeList = list;
}

void muiAttachUIList(int id)
{
    MuiUIList *list = muiFindList(id);
    if (!list)
        return;
    // The list takes whatever window is current at the time of the call, so the caller must make
    // the dialog window current first.
    int window = glutGetWindow();
    for (MuiUIList *other = allLists; other; other = other->next)
        if (other != list && other->window == window)
            other->window = 0;  // one list per window
    list->window = window;
    redisplay(list);
}

int muiGetActiveUIList() { return activeList ? activeList->id : 0; }

// calloc zeroes every field, so a new widget starts with no label, no callback, value 0, and
// neither active nor pressed.
static MuiObject *newObject(int kind, int xmin, int xmax, int ymin, int ymax)
{
    MuiObject *object = static_cast<MuiObject *>(calloc(1, sizeof *object));
    if (!object)
        return nullptr;
    object->kind = kind;
    object->xmin = xmin;
    object->xmax = xmax;
    object->ymin = ymin;
    object->ymax = ymax;
    object->enabled = 1;
    // A widget whose groupNext points to itself is a ring of one, meaning an unlinked radio
    // button. sameGroup, muiLinkButtons and muiSetActive all walk this ring.
    object->groupNext = object;
    object->selected = -1;
    // A widget made while no list is active belongs to no list. Hit tests never find it and
    // muiReset never frees it.
    object->list = activeList;
    if (activeList) {
        // Widgets are appended at the tail, so list order is creation order. muiHitTest relies on
        // this to treat later widgets as lying on top.
        if (activeList->last)
            activeList->last->next = object;
        else
            activeList->first = object;
        activeList->last = object;
        redisplay(activeList);
    }
    return object;
}

static void freeObject(MuiObject *object)
{
    // Only the label is freed. A text list's strings array was never copied, so it stays the
    // caller's.
    free(object->label);
    free(object);
}

void muiReset()
{
    // Every list and every widget is freed. Any muiObject pointer the caller still holds is
    // dangling afterwards.
    while (allLists) {
        MuiUIList *list = allLists;
        allLists = list->next;
        for (MuiObject *object = list->first; object;) {
            MuiObject *next = object->next;
            freeObject(object);
            object = next;
        }
        free(list);
    }
    activeList = nullptr;
}

// ---------------------------------------------------------------------------
// Widgets

static char *copyText(const char *text) { return strdup(text ? text : ""); }

muiObject *muiNewButton(int xmin, int xmax, int ymin, int ymax)
{
    return newObject(MUI_KIND_BUTTON, xmin, xmax, ymin, ymax);
}

muiObject *muiNewRadioButton(int x, int y)
{
    // The box starts as a square of MUI_RADIO_SIZE; muiLoadButton widens it once the button has a
    // label.
    return newObject(MUI_KIND_RADIO, x, x + MUI_RADIO_SIZE, y, y + MUI_RADIO_SIZE);
}

void muiLoadButton(muiObject *button, const char *label)
{
    if (!button)
        return;
    // The label is copied before the old one is freed. If strdup fails, the old label is kept, and
    // passing the button's own label back in also works.
    char *copy = copyText(label);
    if (!copy)
        return;
    free(button->label);
    button->label = copy;
    // A radio button's box is widened to cover its text: the square, a 6-pixel gap, then the
    // guessed label width. Clicks on the label therefore hit the button.
    if (button->kind == MUI_KIND_RADIO)
        button->xmax = button->xmin + MUI_RADIO_SIZE + 6 + muiLabelWidthGuess(copy);
    redisplay(button->list);
}

// Follows groupNext from a until it comes back to a, returning 1 if b turns up on the way. The
// walk ends because every ring is closed.
static int sameGroup(MuiObject *a, MuiObject *b)
{
    MuiObject *o = a;
    do {
        if (o == b)
            return 1;
        o = o->groupNext;
    } while (o != a);
    return 0;
}

void muiLinkButtons(muiObject *a, muiObject *b)
{
    // The swap below is skipped for members of the same ring, because swapping successors inside
    // one ring would split it into two.
    if (!a || !b || a == b || sameGroup(a, b))
        return;
    // Swapping the successors of one member of each ring joins the two rings.
    MuiObject *t = a->groupNext;
    a->groupNext = b->groupNext;
    b->groupNext = t;
    // At most one stays on: the first found on in a's old ring order.
    int seenOn = 0;
    MuiObject *o = a;
    do {
        if (o->active) {
            if (seenOn)
                o->active = 0;
            seenOn = 1;
        }
        o = o->groupNext;
    } while (o != a);
    redisplay(a->list);
}

static muiObject *newLabel(int kind, int x, int y, const char *text)
{
    // The box width comes from the guessed text width and the height is fixed. If copying the text
    // fails, the label stays null but the widget is kept.
    MuiObject *label = newObject(kind, x, x + muiLabelWidthGuess(text), y, y + MUI_LABEL_HEIGHT);
    if (label)
        label->label = copyText(text);
    return label;
}

muiObject *muiNewLabel(int x, int y, const char *text)
{
    return newLabel(MUI_KIND_LABEL, x, y, text);
}

muiObject *muiNewBoldLabel(int x, int y, const char *text)
{
    return newLabel(MUI_KIND_BOLD_LABEL, x, y, text);
}

muiObject *muiNewTextbox(int xmin, int xmax, int y)
{
    return newObject(MUI_KIND_TEXTBOX, xmin, xmax, y, y + MUI_TEXTBOX_HEIGHT);
}

// Maps a thumb centre in pixels to a value from 0 to 1 over the travel, which is the track length
// minus the thumb. Example: lo = 0, hi = 100, half = 10 gives travel 80. A centre of 50 gives (50
// - 10) / 80 = 0.5, and a centre of 5 clamps to 0. A track no longer than the thumb gives 0.
static float sliderValueAt(int lo, int hi, int half, float centre)
{
    float travel = static_cast<float>(hi - lo - 2 * half);
    if (travel <= 0)
        return 0;
    return clampUnit((centre - (lo + half)) / travel);
}

// The ends of a slider's track: along y for a vertical one, x otherwise.
static void trackEnds(const MuiObject *s, int *lo, int *hi)
{
    *lo = s->kind == MUI_KIND_VSLIDER ? s->ymin : s->xmin;
    *hi = s->kind == MUI_KIND_VSLIDER ? s->ymax : s->xmax;
}

static MuiObject *newSlider(int kind, int xmin, int xmax, int ymin, int ymax, int thumbCentre,
                            int thumbHalf)
{
    MuiObject *s = newObject(kind, xmin, xmax, ymin, ymax);
    if (s) {
        int lo, hi;
        trackEnds(s, &lo, &hi);
        // The thumb centre is passed in pixels and stored only as a value. A negative half-size is
        // treated as 0.
        s->thumbHalf = thumbHalf > 0 ? thumbHalf : 0;
        s->value = sliderValueAt(lo, hi, s->thumbHalf, static_cast<float>(thumbCentre));
    }
    return s;
}

muiObject *muiNewVSlider(int x, int ymin, int ymax, int thumbCentre, int thumbHalf)
{
    return newSlider(MUI_KIND_VSLIDER, x, x + MUI_SLIDER_THICKNESS, ymin, ymax, thumbCentre,
                     thumbHalf);
}

muiObject *muiNewHSlider(int xmin, int y, int xmax, int thumbCentre, int thumbHalf)
{
    return newSlider(MUI_KIND_HSLIDER, xmin, xmax, y, y + MUI_SLIDER_THICKNESS, thumbCentre,
                     thumbHalf);
}

muiObject *muiNewTextList(int xmin, int ymin, int xmax, int lines)
{
    // At least one line is kept. The height is the top margin plus one MUI_TEXTLIST_LINE_HEIGHT
    // per line.
    if (lines < 1)
        lines = 1;
    return newObject(MUI_KIND_TEXTLIST, xmin, xmax, ymin,
                     ymin + MUI_TEXTLIST_TOP_MARGIN + lines * MUI_TEXTLIST_LINE_HEIGHT);
}

void muiSetCallback(muiObject *object, MuiCallback callback)
{
    // A null callback is allowed; fire then does nothing for this widget.
    if (object)
        object->callback = callback;
}

// ---------------------------------------------------------------------------
// Values

float muiThumbCentre(const MuiObject *s)
{
    // This is the inverse of sliderValueAt: lo + half + value * travel. In the example above, a
    // value of 0.5 gives 10 + 40 = 50.
    int lo, hi;
    trackEnds(s, &lo, &hi);
    float travel = static_cast<float>(hi - lo - 2 * s->thumbHalf);
    // When the track is shorter than the thumb, travel is clamped to 0, so the thumb stays at lo +
    // half.
    if (travel < 0)
        travel = 0;
    return lo + s->thumbHalf + s->value * travel;
}

static float sliderValue(muiObject *slider, int kind)
{
    // A null slider or one of the other kind reads as 0. For example, muiGetVSVal on a horizontal
    // slider returns 0.
    return slider && slider->kind == kind ? slider->value : 0.0f;
}

static void setSliderValue(muiObject *slider, int kind, float value)
{
    if (!slider || slider->kind != kind)
        return;
    // Setting a value from code only clamps and redraws. No callback fires; only mouse input fires
    // them.
    slider->value = clampUnit(value);
    redisplay(slider->list);
}

float muiGetHSVal(muiObject *slider) { return sliderValue(slider, MUI_KIND_HSLIDER); }

float muiGetVSVal(muiObject *slider) { return sliderValue(slider, MUI_KIND_VSLIDER); }

void muiSetHSValue(muiObject *slider, float value)
{
    setSliderValue(slider, MUI_KIND_HSLIDER, value);
}

void muiSetVSValue(muiObject *slider, float value)
{
    setSliderValue(slider, MUI_KIND_VSLIDER, value);
}

int muiGetActive(muiObject *button) { return button ? button->active : 0; }

void muiSetActive(muiObject *button, int on)
{
    if (!button)
        return;
    // Turning a button on clears every other member of its ring. Turning it off touches only this
    // button, so a group can end up with none on.
    if (on)
        for (MuiObject *o = button->groupNext; o != button; o = o->groupNext)
            o->active = 0;
    button->active = on ? 1 : 0;
    redisplay(button->list);
}

const char *muiGetTBString(muiObject *box) { return box ? box->text : ""; }

void muiSetTBString(muiObject *box, const char *text)
{
    if (!box)
        return;
    size_t length = text ? strlen(text) : 0;
    // Text longer than MUI_TEXTBOX_MAX is cut to its first MUI_TEXTBOX_MAX characters.
    if (length > MUI_TEXTBOX_MAX)
        length = MUI_TEXTBOX_MAX;
    if (length)
        memmove(box->text, text, length);  // the box's own string may come back
    box->text[length] = 0;
    box->length = static_cast<int>(length);
    // The cursor goes to the end of the new text and scrolling restarts from the beginning.
    box->cursor = static_cast<int>(length);
    box->scroll = 0;
    redisplay(box->list);
}

void muiSetTLStrings(muiObject *list, const char *const *strings)
{
    if (!list)
        return;
    list->strings = strings;
    list->selected = 0;
    redisplay(list->list);
}

int muiGetTLSelectedItem(muiObject *list) { return list ? list->selected : -1; }

void muiSetEnable(muiObject *object, int enabled)
{
    if (!object)
        return;
    object->enabled = enabled ? 1 : 0;
    MuiUIList *list = object->list;
    // Disabling a widget drops any focus or grab it holds, so later keys and motion no longer
    // reach it. pressed and dragging are cleared so it is not drawn held. No release callback
    // fires.
    if (!enabled && list) {
        if (list->focus == object)
            list->focus = nullptr;
        if (list->grab == object) {
            list->grab = nullptr;
            object->pressed = 0;
            object->dragging = 0;
        }
    }
    redisplay(list);
}

int muiGetEnable(muiObject *object) { return object ? object->enabled : 0; }

// ---------------------------------------------------------------------------
// Events

static int interactive(const MuiObject *o)
{
    // Labels are never hit, pressed or focused.
    return o->kind != MUI_KIND_LABEL && o->kind != MUI_KIND_BOLD_LABEL;
}

static int inside(const MuiObject *o, int x, int y)
{
    // The edges count as inside. For example, a widget with xmin 0 and xmax 10 covers 11 columns.
    return x >= o->xmin && x <= o->xmax && y >= o->ymin && y <= o->ymax;
}

muiObject *muiHitTest(int listId, int x, int y)
{
    MuiUIList *list = muiFindList(listId);
    if (!list)
        return nullptr;
    MuiObject *hit = nullptr;
    // The whole list is scanned and the last match is kept, not the first one found.
    for (MuiObject *o = list->first; o; o = o->next)  // the last made lies on top
        if (o->enabled && interactive(o) && inside(o, x, y))
            hit = o;
    return hit;
}

muiObject *muiGetFocus(int listId)
{
    MuiUIList *list = muiFindList(listId);
    return list ? list->focus : nullptr;
}

// Moves a dragged thumb to follow the pointer; 1 when its value changed.
static int dragThumb(MuiObject *s, int x, int y)
{
    int along = s->kind == MUI_KIND_VSLIDER ? y : x;
    int lo, hi;
    trackEnds(s, &lo, &hi);
    // The stored grab offset is subtracted, so the thumb centre stays that far from the pointer.
    // Past either end, the value is pinned at 0 or 1, so the exact comparison below reports no
    // change and nothing is redrawn or fired.
    float value = sliderValueAt(lo, hi, s->thumbHalf, along - s->grabOffset);
    if (value == s->value)
        return 0;
    s->value = value;
    return 1;
}

static void pressSlider(MuiUIList *list, MuiObject *s, int x, int y)
{
    float along = static_cast<float>(s->kind == MUI_KIND_VSLIDER ? y : x);
    float centre = muiThumbCentre(s);
    // The grab is taken in both cases, so the left-button release always ends the drag.
    list->grab = s;
    s->dragging = 1;
    if (along >= centre - s->thumbHalf && along <= centre + s->thumbHalf) {
        // Example: with the centre at 50 and half-size 10, a press at 55 stores offset 5. When the
        // pointer later reaches 65, the centre moves to 60.
        s->grabOffset = along - centre;  // on the thumb: it keeps its grip
        return;
    }
    // Beside the thumb: the thumb jumps under the pointer.
    s->grabOffset = 0;
    // The move callback fires after the jump whether or not the value actually changed.
    dragThumb(s, x, y);
    redisplay(list);
    fire(s, MUI_SLIDER_MOVE);
}

static void pickLine(MuiObject *t, int button, int y)
{
    int fromTop = t->ymax - y;
    if (fromTop < MUI_TEXTLIST_TOP_MARGIN)
        t->selected = -1;
    else
        t->selected = (fromTop - MUI_TEXTLIST_TOP_MARGIN) / MUI_TEXTLIST_LINE_HEIGHT;
    redisplay(t->list);
    // The middle button reports a separate reason, so the callback can tell the two picks apart.
    fire(t, button == GLUT_MIDDLE_BUTTON ? MUI_TEXTLIST_PICK_MIDDLE : MUI_TEXTLIST_PICK);
}

static void pressRadio(MuiObject *b)
{
    // A button alone in its ring toggles. A linked one only turns on, switching the others off.
    if (b->groupNext == b)
        b->active = !b->active;  // alone: a toggle
    else
        muiSetActive(b, 1);
    redisplay(b->list);
    fire(b, MUI_BUTTON_PRESS);
}

void muiMouseEvent(int listId, int button, int state, int x, int y)
{
    MuiUIList *list = muiFindList(listId);
    if (!list)
        return;
    // On any release the grab is given up first. Only a left-button release then acts: buttons and
    // radios fire only if the pointer is still inside, so dragging off them cancels.
    if (state == GLUT_UP) {
        MuiObject *o = list->grab;
        list->grab = nullptr;
        if (!o || button != GLUT_LEFT_BUTTON)
            return;
        if (o->kind == MUI_KIND_BUTTON) {
            o->pressed = 0;
            redisplay(list);
            if (inside(o, x, y))
                fire(o, MUI_BUTTON_PRESS);
        } else if (o->kind == MUI_KIND_RADIO) {
            o->pressed = 0;
            if (inside(o, x, y))
                pressRadio(o);
            else
                redisplay(list);
        } else if (o->dragging) {
            // The thumb takes the release position, MUI_SLIDER_MOVE fires only if the value
            // changed, and MUI_SLIDER_RELEASE always follows.
            if (dragThumb(o, x, y))
                fire(o, MUI_SLIDER_MOVE);
            o->dragging = 0;
            redisplay(list);
            fire(o, MUI_SLIDER_RELEASE);
        }
        return;
    }
    if (list->grab) {
        if (button != GLUT_LEFT_BUTTON)
            return;  // another button while the left one is held
        // A left press while one is held: the release went elsewhere (the
        // window was hidden under the pointer, say). The old grab is dropped.
        list->grab->pressed = 0;
        list->grab->dragging = 0;
        list->grab = nullptr;
    }
    // Only enabled, non-label widgets can be hit.
    MuiObject *o = muiHitTest(listId, x, y);
    if (!o)
        return;
    // Text lists take no grab and act on the press itself, for both the left and the middle
    // button.
    if (o->kind == MUI_KIND_TEXTLIST) {
        if (button == GLUT_LEFT_BUTTON || button == GLUT_MIDDLE_BUTTON)
            pickLine(o, button, y);
        return;
    }
    if (button != GLUT_LEFT_BUTTON)
        return;
    switch (o->kind) {
    case MUI_KIND_BUTTON:
    case MUI_KIND_RADIO:
        o->pressed = 1;
        list->grab = o;
        redisplay(list);
        break;
    case MUI_KIND_TEXTBOX:
        // Focus is set only here and cleared only by muiSetEnable. Clicking elsewhere leaves the
        // keyboard on this box until another box is clicked.
        list->focus = o;
        o->cursor = o->length;
        redisplay(list);
        break;
    case MUI_KIND_VSLIDER:
    case MUI_KIND_HSLIDER:
        pressSlider(list, o, x, y);
        break;
    }
}

// Motion with a button held matters only for the widget holding the grab.
void muiMotionEvent(int listId, int x, int y)
{
    MuiUIList *list = muiFindList(listId);
    if (!list || !list->grab)
        return;
    MuiObject *o = list->grab;
    if (o->kind == MUI_KIND_BUTTON || o->kind == MUI_KIND_RADIO) {
        int over = inside(o, x, y);
        // pressed follows whether the pointer is inside, so a held button looks pressed only while
        // the pointer is over it. It is redrawn only when that changes.
        if (over != o->pressed) {
            o->pressed = over;
            redisplay(list);
        }
    } else if (o->dragging && dragThumb(o, x, y)) {
        redisplay(list);
        fire(o, MUI_SLIDER_MOVE);
    }
}

static void insertChar(MuiObject *box, char c)
{
    // Once the box is full, further characters are dropped silently.
    if (box->length >= MUI_TEXTBOX_MAX)
        return;
    // length - cursor + 1 bytes moves the terminator too. Example: with "ab" and the cursor at 1,
    // inserting 'x' shifts "b\0" right to give "axb".
    memmove(box->text + box->cursor + 1, box->text + box->cursor, box->length - box->cursor + 1);
    box->text[box->cursor] = c;
    box->cursor++;
    box->length++;
}

static void deleteAt(MuiObject *box, int at)
{
    // A position of -1 covers Backspace at the start of the text; it and any position past the end
    // do nothing.
    if (at < 0 || at >= box->length)
        return;
    // length - at bytes includes the terminator, which therefore moves left with the text.
    memmove(box->text + at, box->text + at + 1, box->length - at);
    box->length--;
    // The cursor moves back only when the deleted character was before it.
    if (box->cursor > at)
        box->cursor--;
}

void muiKeyEvent(int listId, unsigned char key)
{
    MuiUIList *list = muiFindList(listId);
    // Keys go to the focused box wherever the pointer happens to be.
    if (!list || !list->focus)
        return;
    MuiObject *box = list->focus;
    switch (key) {
    case '\r':
    case '\n':
        redisplay(list);
        // Return leaves the text unchanged and only fires MUI_TEXTBOX_RETURN.
        fire(box, MUI_TEXTBOX_RETURN);
        return;
    case 8:  // Backspace
        deleteAt(box, box->cursor - 1);
        break;
    case 127:  // Delete
        deleteAt(box, box->cursor);
        break;
    case 21:  // Ctrl-U empties the line
        box->text[0] = 0;
        // Emptying the line also restarts scrolling from the beginning.
        box->length = box->cursor = box->scroll = 0;
        break;
    default:
        // Only printable ASCII is inserted. Other control codes are ignored without a redraw.
        if (key < 32 || key > 126)
            return;
        insertChar(box, static_cast<char>(key));
        break;
    }
    redisplay(list);
}

void muiSpecialKeyEvent(int listId, int key)
{
    MuiUIList *list = muiFindList(listId);
    if (!list || !list->focus)
        return;
    MuiObject *box = list->focus;
    switch (key) {
    case GLUT_KEY_LEFT:
        if (box->cursor > 0)
            box->cursor--;
        break;
    case GLUT_KEY_RIGHT:
        if (box->cursor < box->length)
            box->cursor++;
        break;
    case GLUT_KEY_HOME:
        box->cursor = 0;
        break;
    case GLUT_KEY_END:
        box->cursor = box->length;
        break;
    case GLUT_KEY_DELETE:  // where Delete comes without its character
        deleteAt(box, box->cursor);
        break;
    default:
        return;
    }
    redisplay(list);
}

// ---------------------------------------------------------------------------
// GLUT callbacks of a dialog window

static MuiUIList *currentList() { return listOfWindow(glutGetWindow()); }

// GLUT gives y from the top; this flips it so that ymin is a widget's lower edge. With a height of
// 200, y = 0 becomes 199 and y = 199 becomes 0.
static int windowY(int y) { return glutGet(GLUT_WINDOW_HEIGHT) - 1 - y; }

static void onDisplay()
{
    MuiUIList *list = currentList();
    int width = glutGet(GLUT_WINDOW_WIDTH), height = glutGet(GLUT_WINDOW_HEIGHT);
    if (list) {
        muiDrawUIList(list->id, width, height);
    } else {
        // A window with no list attached is simply cleared.
        glViewport(0, 0, width, height);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // The frame is swapped for a double-buffered window and flushed otherwise.
    if (glutGet(GLUT_WINDOW_DOUBLEBUFFER))
        glutSwapBuffers();
    else
        glFlush();
}

static void onReshape(int width, int height)
{
    glViewport(0, 0, width, height);
    glutPostRedisplay();
}

static void onMouse(int button, int state, int x, int y)
{
    MuiUIList *list = currentList();
    if (list)
        muiMouseEvent(list->id, button, state, x, windowY(y));
}

static void onMotion(int x, int y)
{
    MuiUIList *list = currentList();
    if (list)
        muiMotionEvent(list->id, x, windowY(y));
}

// Pointer movement with no button held changes nothing.
static void onPassiveMotion(int x, int y) {}

static void onKeyboard(unsigned char key, int x, int y)
{
    MuiUIList *list = currentList();
    if (list)
        muiKeyEvent(list->id, key);
}

static void onSpecial(int key, int x, int y)
{
    MuiUIList *list = currentList();
    if (list)
        muiSpecialKeyEvent(list->id, key);
}

void muiInit()
{
    // GLUT keeps these callbacks per window, so this must be called with each dialog window
    // current.
    glutDisplayFunc(onDisplay);
    glutReshapeFunc(onReshape);
    glutMouseFunc(onMouse);
    glutMotionFunc(onMotion);
    glutPassiveMotionFunc(onPassiveMotion);
    glutKeyboardFunc(onKeyboard);
    glutSpecialFunc(onSpecial);
}
