// The Mathematica package text that the installation sends, stored as data.
#pragma once

// Text pieces in groups: each group ends with a null entry, the table with a
// second null. A group is one complete Mathematica input; the kernel receives
// it as one String made of its pieces' characters, unchanged.
extern const char *const packageText[];

// Number of groups in packageText.
int packageGroupCount();

// The start-up file: its name and its texts in writing order, printf formats
// (the header takes the file name, the title the program title and version,
// the system line the system name and build date, the install text the
// program path as the inside of a Mathematica string).
extern const char startupFileName[];
extern const char startupHeaderText[];
extern const char startupTitleText[];
extern const char startupSystemText[];
extern const char startupInstallText[];
extern const char startupCloseText[];
extern const char startupEndText[];
extern const char startupTexturePathText[];
