// Placeholders until the link lands.
#include "link/link.h"

int mathLinkMode = 0;
int linkInstalled = 0;
volatile int linkDone = 0;
volatile int linkAbort = 0;

int startMathLink(int, char **) { return 0; }
void shutdownMathLink() {}
int servePendingRequests() { return 0; }
int writeStartupPackage(const char *) { return 0; }
