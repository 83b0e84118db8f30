// Command-line options: a list of typed options parsed from the argument
// vector, and the usage text.
#pragma once

enum {
    OPTION_FLAG = 1,
    OPTION_INT = 2,
    OPTION_DOUBLE = 3,
    OPTION_STRING = 4,
};

// String option values live in buffers of this size (255 characters and a
// terminator).
enum { OPTION_STRING_SIZE = 256 };

struct CmdOption {
    CmdOption *next;
    char *name;
    int type;
    int given;
    void *target;
    char *help;
};

CmdOption *newOption(const char *name, int type, void *target, const char *help);
CmdOption *appendOption(CmdOption *option, CmdOption *head);
CmdOption *parseOptions(CmdOption *list, int argc, char **argv);
void printUsage(const char *title, CmdOption *list);
void freeOptions(CmdOption *list);
// Whether the options, as parseOptions will read them once the toolkit has
// taken its own, make this a filter run (+qxno): one that opens no window.
int filterRunAsked(int argc, char **argv);
int hasLinkOption(int argc, char **argv);

// 1 when an argument asks for the usage text (-h, -help, --help). The values
// of the toolkit's -display and -geometry are passed over, so that it gives
// the same answer before the toolkit has taken its options as after.
int asksForHelp(int argc, char **argv);
// One line on standard error for each argument that is none of the list's
// options (the toolkit's are gone by now), for an option that has no value
// after it or an empty one, and for each occurrence of an option after the
// one that decides it. Returns 1 when the arguments were not all understood
// or used: such a line was written, or an option's value was refused
// (parseOptions told why).
int reportIgnoredArguments(CmdOption *list, int argc, char **argv);
// 1 when the option named occurs with a value after it but no value was
// stored: the value did not parse or was too long.
int optionValueRefused(CmdOption *list, const char *name, int argc, char **argv);

// The program's own option variables (the display settings live with the
// scene's appearance, centerTriangulation, textureMapName and the input file
// names with the scene, vrmlUseExtrusion with the formats).
extern char povOutFile[OPTION_STRING_SIZE];
extern char dxfOutFile[OPTION_STRING_SIZE];
extern char metafileOutFile[OPTION_STRING_SIZE];
extern char vrmlOutFile[OPTION_STRING_SIZE];
extern char textureFile[OPTION_STRING_SIZE];
extern int noDisplay;
extern int createPackage;
extern double reductionTolerance;
extern int reductionIterations;

// Builds the table of the 21 options in usage order.
CmdOption *buildOptionTable();
