// The View Point Control dialog: the view point (three sliders in spherical
// coordinates or three typed numbers), the box ratios, the export prefix, and
// a 3Script or DXF file to add to the scene. It edits a working copy; the
// globals change only at "Apply".
#pragma once

#include "platform/mui/mui.h"
#include "scene/scene.h"

struct ViewPointDialog {
    int window;   // GLUT id of the dialog window (first, as in every dialog record)
    int preview;  // GLUT id of the preview subwindow
    int uiList;
    int width, height;
    muiObject *applyButton, *hideButton, *quitButton;  // no "Quit" in link mode
    muiObject *prefixBox;
    muiObject *viewPointBox;
    muiObject *scriptBox;
    muiObject *dxfBox;
    muiObject *boxRatiosBox;
    muiObject *distanceSlider, *phiSlider;
    muiObject *thetaSlider;
    muiObject *boxXSlider, *boxYSlider, *boxZSlider;
    char viewPointText[256];
    char boxRatiosText[256];
    char prefixText[256];
    char scriptText[256];
    char dxfText[256];
    double r, theta, phi;  // the dialog's view point; viewPoint follows them
    Vec3 viewPoint;
    Vec3 boxRatios;
};

extern ViewPointDialog *viewPointDialog;

// Builds the window, widgets and preview and keeps the record in
// viewPointDialog; null (and nothing built) when the record cannot be made.
ViewPointDialog *createViewPointDialog();
// The working copy from ViewPoint, BoxRatios and exportPrefix.
void loadViewPointDialogFromGlobals();
// "Apply": stores the working copy, adds the named files, rebuilds.
void applyViewPointDialog(muiObject *object, MuiReason reason);
// The store and the file loads of "Apply": -1 when no file was named, else
// the result of the last reader called (0 when it read its file).
int storeViewPointDialogFields();

void onViewDistanceSlider(muiObject *object, MuiReason reason);
void onViewPhiSlider(muiObject *object, MuiReason reason);
void onViewThetaSlider(muiObject *object, MuiReason reason);
void onBoxXSlider(muiObject *object, MuiReason reason);
void onBoxYSlider(muiObject *object, MuiReason reason);
void onBoxZSlider(muiObject *object, MuiReason reason);
void onViewPointText(muiObject *object, MuiReason reason);
void onBoxRatiosText(muiObject *object, MuiReason reason);

void drawViewPointPreview();
void keepViewPointDialogSize(int width, int height);
void refreshViewPointTexts();
