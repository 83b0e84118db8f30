// The viewer: scene display list, main window callbacks, trackball, menus.
#pragma once

#include "viewer/viewer_state.h"

// Rendering
void rebuildScene();
void rebuildDisplay();
void compileSceneList();

// Main window callbacks
void displayScene();
void onIdle();
void onMouse(int button, int state, int x, int y);
void onMotion(int x, int y);
void onEntry(int state);
void onReshape(int width, int height);

// Popup menus
void createMenus();
