// A small widget layer on GLUT and OpenGL 1.x for the viewer's dialogs:
// push and radio buttons, labels, one-line text boxes, sliders and text lists,
// grouped in one UI list per GLUT window. Several dialog windows are served at
// once, each with its own list.
//
// Conventions:
// - Positions are pixels from the window's lower-left corner, y growing up.
// - muiInit() is called with the new dialog window current; it registers the
//   layer's display, reshape, mouse, motion, passive motion and keyboard
//   callbacks for that window (the caller may replace the reshape callback).
//   No idle function is ever registered.
// - muiNewUIList(id) makes a list and makes it active; every widget created
//   afterwards joins the active list. muiAttachUIList(id) attaches a list to
//   the current window.
// - Callbacks run with their dialog window current and get a reason code
//   other than 0 (see MuiReason).
// - The layer sets its own viewport and projection every time it draws and
//   posts a redisplay of its own window whenever a value or state changes.
#pragma once

struct MuiObject;
typedef MuiObject muiObject;

// Why a callback runs.
enum MuiReason {
    MUI_NO_ACTION = 0,
    MUI_SLIDER_MOVE = 1,           // thumb dragged, or a click beside the thumb
    MUI_SLIDER_RELEASE = 2,        // the user let go of the thumb
    MUI_BUTTON_PRESS = 6,          // push or radio button pressed
    MUI_TEXTBOX_RETURN = 7,        // Return typed in a text box
    MUI_TEXTLIST_PICK = 8,         // a line picked with the left button
    MUI_TEXTLIST_PICK_MIDDLE = 9,  // a line picked with the middle button
};

typedef void (*MuiCallback)(muiObject *object, MuiReason reason);

enum {
    MUI_TEXTBOX_MAX = 200,  // characters a text box holds
    MUI_TEXTLIST_LINE_HEIGHT = 17,
};

// Set-up, once per dialog window.
void muiInit();
void muiNewUIList(int id);
void muiAttachUIList(int id);
int muiGetActiveUIList();

// Widgets. Each joins the active UI list and is enabled.
muiObject *muiNewButton(int xmin, int xmax, int ymin, int ymax);
muiObject *muiNewRadioButton(int x, int y);
void muiLoadButton(muiObject *button, const char *label);
void muiLinkButtons(muiObject *a, muiObject *b);  // one group: at most one on
muiObject *muiNewLabel(int x, int y, const char *text);
muiObject *muiNewBoldLabel(int x, int y, const char *text);
muiObject *muiNewTextbox(int xmin, int xmax, int y);
muiObject *muiNewVSlider(int x, int ymin, int ymax, int thumbCentre, int thumbHalf);
muiObject *muiNewHSlider(int xmin, int y, int xmax, int thumbCentre, int thumbHalf);
muiObject *muiNewTextList(int xmin, int ymin, int xmax, int lines);

void muiSetCallback(muiObject *object, MuiCallback callback);

// Values. Slider values run from 0 to 1, growing to the right or upwards;
// the setters clamp to that range.
float muiGetHSVal(muiObject *slider);
float muiGetVSVal(muiObject *slider);
void muiSetHSValue(muiObject *slider, float value);
void muiSetVSValue(muiObject *slider, float value);

// Radio buttons: on or off. A radio button linked with no other toggles.
int muiGetActive(muiObject *button);
void muiSetActive(muiObject *button, int on);

// Text boxes: at most MUI_TEXTBOX_MAX characters; longer texts are cut.
const char *muiGetTBString(muiObject *box);
void muiSetTBString(muiObject *box, const char *text);

// Text lists: a null-terminated array of strings, not copied (the caller
// keeps it alive); setting it selects the first line. The selected line is -1
// for a list never given strings, else the line last picked, which may lie
// below the last string; a pick above the first line reports -1.
void muiSetTLStrings(muiObject *list, const char *const *strings);
int muiGetTLSelectedItem(muiObject *list);

// A disabled widget is drawn grey and ignores the user.
void muiSetEnable(muiObject *object, int enabled);
int muiGetEnable(muiObject *object);

// Frees every UI list and widget (exit, tests).
void muiReset();
