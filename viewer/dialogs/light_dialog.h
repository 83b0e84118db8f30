// The Light Control dialog: a dialog window that edits a working copy of the
// light table (up to eight positional lights, each a position and a colour)
// with a preview of the lights on a solid; "Apply" stores the copy and
// rebuilds the scene.
#pragma once

#include "platform/mui/mui.h"
#include "scene/scene.h"
#include "viewer/viewer_state.h"

struct LightDialog {
    int window;
    int preview;
    int uiList;
    int width, height;
    muiObject *newLightButton, *deleteLightButton, *applyButton, *hideButton;
    muiObject *quitButton;  // null in link mode
    muiObject *cubeRadio, *dodecahedronRadio, *torusRadio, *sphereRadio;
    muiObject *lightList;
    muiObject *positionText, *colorText;
    muiObject *distanceSlider, *phiSlider;
    muiObject *thetaSlider, *redSlider, *greenSlider, *blueSlider;
    const char *listStrings[MAX_LIGHTS + 1];  // first count names, then null
    char positionBuffer[256];
    char colorBuffer[256];
    double r, theta, phi;  // spherical coordinates of the selected light
    Vec3 positions[MAX_LIGHTS];
    Vec3 colors[MAX_LIGHTS];  // r, g, b in x, y, z
    int count;
    int selected;  // the light being edited, -1 for none
};

extern LightDialog *lightDialog;

// "  Light[[1]]" to "  Light[[8]]" and a null: line k of the list names the
// light of index k.
extern const char *const LIGHT_NAMES[MAX_LIGHTS + 1];

// Builds the dialog window, its widgets and the (hidden) preview; the record
// goes into lightDialog. Null, with nothing created, when the record cannot
// be allocated.
LightDialog *createLightDialog();
// The working copy from the global light table, first light selected.
void loadLightDialogFromGlobals();
// Brings sliders, text boxes and preview into agreement with the selected
// light; the end of every edit.
void syncLightDialog();

// Widget callbacks.
void applyLightDialog(muiObject *object, MuiReason reason);
void addLight(muiObject *object, MuiReason reason);
void deleteLastLight(muiObject *object, MuiReason reason);
void onLightListPick(muiObject *object, MuiReason reason);
void onPreviewSolidRadio(muiObject *object, MuiReason reason);
void onLightPositionText(muiObject *object, MuiReason reason);
void onLightColorText(muiObject *object, MuiReason reason);
void onLightDistanceSlider(muiObject *object, MuiReason reason);
void onLightPhiSlider(muiObject *object, MuiReason reason);
void onLightThetaSlider(muiObject *object, MuiReason reason);
void onLightRedSlider(muiObject *object, MuiReason reason);
void onLightGreenSlider(muiObject *object, MuiReason reason);
void onLightBlueSlider(muiObject *object, MuiReason reason);

// GLUT callbacks of the preview subwindow and the dialog window.
void drawLightPreview();
void keepLightDialogSize(int width, int height);
