// Shared by the viewer's drawing files only: the state cache of one compile of
// the scene list, so that material, colour and polygon-mode calls are emitted
// only when they change.
#pragma once

// Forgets what the list being compiled has set: the next material or polygon
// mode is emitted whatever it is. Called at the start of a compile and after
// any step that changes these states behind the cache's back.
void forgetEmittedState();
// glPolygonMode(GL_FRONT_AND_BACK, mode), unless the list already set it.
void emitPolygonMode(int mode);
