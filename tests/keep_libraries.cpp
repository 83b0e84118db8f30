// Linked into the sanitized test programs and program: libraries are never
// unloaded. LeakSanitizer reports at the very end, and names the library of a leak's
// frames only while it is still loaded; the GL driver is unloaded when the
// display closes, so its own leaks would show as of an unknown module, where
// the suppressions that name the driver cannot reach them.
#include <dlfcn.h>

extern "C" int dlclose(void *) { return 0; }
