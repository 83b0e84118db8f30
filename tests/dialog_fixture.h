// Shared by the in-process dialog tests: the viewer fixture, GLUT's events
// served, a press and release of a mouse button in a dialog's widget list,
// and an allocator that has no memory.
#pragma once

#include <stddef.h>

#include "platform/mui/mui_events.h"
#include "tests/viewer_fixture.h"
#include "viewer/dialogs/dialog_common.h"

const double PI = 3.141592653589793;

// Lets GLUT serve what is waiting: windows opened, shown, drawn, reshaped.
inline void pump()
{
    for (int i = 0; i < 10; i++)
        glutMainLoopEvent();
}

// A button pressed and let go at one point of a widget list's window.
inline void clickList(int list, int x, int y, int button = GLUT_LEFT_BUTTON)
{
    muiMouseEvent(list, button, GLUT_DOWN, x, y);
    muiMouseEvent(list, button, GLUT_UP, x, y);
}

// For dialogRecordAllocator: a record that cannot be made.
inline void *noMemory(size_t, size_t) { return nullptr; }
