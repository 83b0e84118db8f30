// The Mathematica side: link state, set-up and shut-down of the link.
#pragma once

#include "viewer/viewer_state.h"  // mathLinkMode, which the link sets

// Link state owned by the link subsystem.
extern int linkInstalled;       // the functions are installed
extern volatile int linkDone;   // a terminate message arrived
extern volatile int linkAbort;  // an abort (or interrupt) message arrived

// Opens the link from the whole argument vector and installs the functions.
// Returns 1 on success; on failure the link and environment are released.
int startMathLink(int argc, char **argv);
// Closes the link and releases the environment, once over the whole run.
void shutdownMathLink();
// Serves everything waiting on the link: LINK_POLL_SERVED when something was
// waiting, LINK_POLL_QUIET when nothing was, LINK_POLL_ENDED when the link
// is finished (the caller ends the program).
int servePendingRequests();

// Writes the start-up package file; 1 when written, 0 when it cannot be
// created.
int writeStartupPackage(const char *programPath);
