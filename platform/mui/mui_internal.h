// The records of the widget layer, shared by its event and drawing sources.
#pragma once

#include "platform/mui/mui.h"

enum MuiKind {
    MUI_KIND_BUTTON,
    MUI_KIND_RADIO,
    MUI_KIND_LABEL,
    MUI_KIND_BOLD_LABEL,
    MUI_KIND_TEXTBOX,
    MUI_KIND_VSLIDER,
    MUI_KIND_HSLIDER,
    MUI_KIND_TEXTLIST,
};

enum {
    MUI_TEXTBOX_HEIGHT = 25,
    MUI_SLIDER_THICKNESS = 18,
    MUI_RADIO_SIZE = 20,
    MUI_LABEL_HEIGHT = 14,
    MUI_TEXTLIST_TOP_MARGIN = 5,
    MUI_CHAR_WIDTH_GUESS = 7,  // hit areas of radio labels, before any font is at hand
};

struct MuiUIList;

struct MuiObject {
    int kind;
    MuiUIList *list;  // null when made with no active list
    MuiObject *next;
    int xmin, xmax, ymin, ymax;  // the area the widget covers and answers in
    int enabled;
    MuiCallback callback;
    char *label;  // button, radio button and label text (owned)

    int active;            // radio button on
    int pressed;           // push or radio button held down over it
    MuiObject *groupNext;  // radio group ring, itself when alone

    char text[MUI_TEXTBOX_MAX + 1];
    int length, cursor, scroll;

    float value;    // slider 0..1
    int thumbHalf;  // half the thumb's length in pixels
    int dragging;
    float grabOffset;  // pointer minus thumb centre at the press

    const char *const *strings;
    int lines;
    int selected;
};

struct MuiUIList {
    int id;
    int window;  // GLUT window it is attached to, 0 while detached
    MuiObject *first, *last;
    MuiObject *focus;  // text box taking the keys
    MuiObject *grab;   // widget holding the pointer between press and release
    MuiUIList *next;
};

MuiUIList *muiFindList(int id);
// Pixel centre of a slider's thumb along its track.
float muiThumbCentre(const MuiObject *slider);
// Length of the radio label area guess, in pixels.
int muiLabelWidthGuess(const char *text);
