// The Mathematica package text that the installation sends, stored as data.
#pragma once

// Text pieces in groups: each group ends with a null entry, the table with a
// second null. A group is one complete Mathematica input; the kernel receives
// it as one String made of its pieces' characters, unchanged.
extern const char *const packageText[];

// Number of groups in packageText.
int packageGroupCount();
