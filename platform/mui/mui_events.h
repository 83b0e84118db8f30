// The widget layer's event entry points. The GLUT callbacks that muiInit
// registers convert window coordinates and call these; tests call them with
// synthetic events, in the layer's coordinates (pixels from the lower-left
// corner, y up), on a UI list by its id, with or without a window.
#pragma once

#include "platform/mui/mui.h"

// button: GLUT_LEFT_BUTTON, GLUT_MIDDLE_BUTTON or GLUT_RIGHT_BUTTON;
// state: GLUT_DOWN or GLUT_UP.
void muiMouseEvent(int listId, int button, int state, int x, int y);
// The pointer moved with a button held.
void muiMotionEvent(int listId, int x, int y);
// A character key (GLUT keyboard callback) or a special key (GLUT_KEY_*).
void muiKeyEvent(int listId, unsigned char key);
void muiSpecialKeyEvent(int listId, int key);

// The enabled, interactive widget of the list under the point, or null.
muiObject *muiHitTest(int listId, int x, int y);
// The text box that takes the keys, or null.
muiObject *muiGetFocus(int listId);

// Draws the list into the current GL context over a window of width by
// height pixels: viewport, projection and clear included, no buffer swap.
void muiDrawUIList(int listId, int width, int height);
