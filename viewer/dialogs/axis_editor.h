// The Axis Editor: a dialog window that edits a working copy of the axes
// settings (type, origin, labels, numeric ticks, label size) with a preview
// of the axes alone; "Apply" stores the copy and recompiles the scene.
#pragma once

#include "platform/mui/mui.h"
#include "scene/scene.h"

struct AxisDialog {
    int window;
    int preview;
    int uiList;
    int width, height;
    muiObject *applyButton, *hideButton, *quitButton;  // quitButton null in link mode
    muiObject *noneRadio, *crossRadio, *boxRadio, *planeRadio;
    muiObject *numericLabelsRadio;
    muiObject *labelBoxes[3];
    muiObject *originBox;
    muiObject *originSliders[3];
    muiObject *fontSizeSlider;
    Vec3 origin;
    char originText[512];
    int type;  // AXES_NONE, AXES_CROSS, AXES_BOX or AXES_PLANE
    int numeric;
    double fontSize;
    char labels[3][128];
};

extern AxisDialog *axisDialog;

// Builds the editor window, its widgets and the (hidden) preview; the record
// goes into axisDialog. Null, with nothing created, when the record cannot be
// allocated.
AxisDialog *createAxisEditor();
// The working copy and the editor's widgets from the axes settings.
void loadAxisEditorFromGlobals();

// Widget callbacks.
void applyAxisEditor(muiObject *object, MuiReason reason);
void onAxisTypeRadio(muiObject *object, MuiReason reason);
void onNumericLabelsToggle(muiObject *object, MuiReason reason);
void onAxisEditorText(muiObject *object, MuiReason reason);
void onAxisEditorSlider(muiObject *object, MuiReason reason);

// GLUT callbacks of the preview subwindow and the editor window.
void drawAxisEditorPreview();
void keepAxisEditorSize(int width, int height);

// The origin slider value that a coordinate gives on the scene's box along
// one axis (0.5 when the box has no extent there), and back. GL-free.
float originSliderValue(double coordinate, double lo, double hi);
double originFromSlider(float value, double lo, double hi);
