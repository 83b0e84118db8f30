// What the dialogs share: their "Hide" and "Quit" buttons, the reading of
// what a person types into a text box, and the making of their records.
#pragma once

#include <stddef.h>

#include "platform/mui/mui.h"
#include "scene/scene.h"

// "Hide": hides the current window (the dialog whose button was pressed, with
// its preview) and makes the main window current.
void hideDialog(muiObject *object, MuiReason reason);
// After an Apply: the main window's scene rebuilt from the globals, its view
// reset and its next frame asked for. The current window is the main one.
void rebuildMainView();
// "Quit": ends the program with status 0; the exit handler runs.
void quitFromDialog(muiObject *object, MuiReason reason);

// A push button with its label and callback.
muiObject *newPushButton(int xmin, int xmax, int ymin, int ymax, const char *label,
                         MuiCallback callback);
// Radio buttons at (x, y), (x, y - 30), ... with their labels, linked in a
// chain so that at most one is on, each calling callback; buttons[on] starts
// on.
void newRadioChain(int x, int y, int count, const char *const *labels, muiObject **const *buttons,
                   int on, MuiCallback callback);
// The sliders of the dialogs' common tracks: a vertical one at x from 95 to
// 295, a horizontal one at y from 40 to 240, each with its callback.
muiObject *newTrackVSlider(int x, MuiCallback callback);
muiObject *newTrackHSlider(int y, MuiCallback callback);
// A point's r, theta and phi, with phi in [0, 2 pi) so that a phi slider can
// show it.
void sliderSpherical(Vec3 point, double *r, double *theta, double *phi);
// A slider position from a value of the view state, which may be any double:
// limited to the slider's 0 to 1 (NaN gives 0).
float sliderPosition(double v);
// The three position sliders set from r (over 1 to 1 + rRange), theta and phi.
void placeSphericalSliders(muiObject *distance, muiObject *thetaSlider, muiObject *phiSlider,
                           double r, double theta, double phi, double rRange);
// A dialog's preview: a subwindow of window at (x, y) from its upper-left
// corner, size pixels square, drawn once by display and hidden until the
// menu shows it; the dialog window is current afterwards.
int newPreviewSubwindow(int window, int x, int y, int size, void (*display)());
// The row along the bottom of every dialog: "Apply" with the dialog's own
// callback, "Hide" and, outside link mode, "Quit" (*quit stays null in link
// mode).
void newDialogButtons(MuiCallback apply, muiObject **applyButton, muiObject **hideButton,
                      muiObject **quitButton);

// Copies a text box's string (null counts as empty) into a field of size
// bytes, cut to fit and always terminated. Returns 1 when the whole string
// fitted, 0 when it was cut.
int copyBoxText(char *field, size_t size, const char *text);

// Reads three numbers from typed text such as "{1, 2, 3}", "[1 2 3]" or
// "1 1 1": the brackets count as blanks, blanks, commas, colons, equals signs
// and newlines separate, and whatever follows the third number is ignored.
// Returns 1 and sets *out when all three are finite numbers; otherwise
// returns 0 and leaves *out as it was.
int readTypedTriple(const char *text, Vec3 *out);

// Prints "Quorvex: <dialog>: <message>" on standard error (a refused entry, a file that
// could not be read, a dialog that could not be made).
void dialogComplaint(const char *dialog, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// A zeroed record of size bytes for a dialog, released with free() by the exit
// handler; null when memory is short. Tests replace the allocator to see a
// dialog whose record cannot be made.
void *newDialogRecord(size_t size);
extern void *(*dialogRecordAllocator)(size_t count, size_t size);

// Posts a redisplay of a dialog's preview subwindow and makes the dialog
// window current again.
void redisplayPreview(int preview, int window);
