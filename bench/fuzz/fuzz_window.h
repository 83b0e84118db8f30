// The main window of the harnesses that draw (graphics and requests), with
// the GL driver kept loaded for the leak check at exit.
#pragma once

#include <GL/glut.h>
#include <dlfcn.h>
#include <link.h>
#include <string.h>

#include "viewer/viewer_state.h"

// Mesa loads its driver (a "*_dri.so") at run time and unloads it when the
// display closes at exit, before the leak check: the blocks the driver keeps
// then show as leaks of an unknown module. Kept loaded, the driver keeps its
// name in the report, where lsan.supp names it.
static inline int fuzzKeepDriverLoaded(struct dl_phdr_info *info, size_t, void *)
{
    if (info->dlpi_name && strstr(info->dlpi_name, "_dri.so"))
        dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

// Opens the toolkit and the main window at this size, its GL context current.
static inline void fuzzOpenWindow(const char *name, int width, int height)
{
    int n = 1;
    char programName[64];
    snprintf(programName, sizeof programName, "%s", name);
    char *args[] = {programName, nullptr};
    glutInit(&n, args);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(width, height);
    mainWindow = glutCreateWindow("fuzz");
    dl_iterate_phdr(fuzzKeepDriverLoaded, nullptr);
    glContextAvailable = 1;
}
