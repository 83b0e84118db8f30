/*
 * Builds a linked list of typed command-line options, each pointing at a variable that receives
 * its value, and reads the argument vector against it. buildOptionTable creates the list,
 * parseOptions fills the variables and sets each option's given mark, and reportIgnoredArguments
 * then rescans the arguments, relying on those marks to tell refused values from unused ones.
 * asksForHelp, filterRunAsked and hasLinkOption read the raw arguments without the list.
 * freeOptions releases the names, help texts and nodes but never the targets.
 */
#include "link/options.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "formats/file_io.h"
#include "formats/formats.h"
#include "scene/scene.h"
#include "viewer/viewer_state.h"

// These start empty; a value given as an empty string is reported by reportIgnoredArguments as
// ignored.
char povOutFile[OPTION_STRING_SIZE] = "";
char dxfOutFile[OPTION_STRING_SIZE] = "";
char metafileOutFile[OPTION_STRING_SIZE] = "";
char vrmlOutFile[OPTION_STRING_SIZE] = "";
char textureFile[OPTION_STRING_SIZE] = "";
int noDisplay = 0;
int createPackage = 0;
double reductionTolerance = 0.0;
int reductionIterations = 0;

// storeOptionValue bounds its strcpy by OPTION_STRING_SIZE, so a buffer declared elsewhere with
// another size, or as a pointer, must fail to compile here.
static_assert(sizeof scriptInFile == OPTION_STRING_SIZE && sizeof dxfInFile == OPTION_STRING_SIZE &&
                  sizeof offInFile == OPTION_STRING_SIZE,
              "the input file names are string options");

// hasLinkOption matches these spellings exactly; a value after them is never examined.
static const char *const LINK_OPTIONS[] = {"-mathlink", "-linkname", "-linkmode", "-linkcreate",
                                           "-linkprotocol"};

// calloc leaves next null and given 0. Name and help are copied, but target is kept as given: the
// caller must keep it alive and of the type matching type. On any failed allocation everything
// taken so far is freed and null is returned.
CmdOption *newOption(const char *name, int type, void *target, const char *help)
{
    CmdOption *option = static_cast<CmdOption *>(calloc(1, sizeof(CmdOption)));
    if (!option)
        return nullptr;
    option->name = strdup(name);
    option->help = strdup(help);
    if (!option->name || !option->help) {
        free(option->name);
        free(option->help);
        free(option);
        return nullptr;
    }
    option->type = type;
    option->target = target;
    return option;
}

// Walks to the tail on every call, so building n options costs n²/2 steps; head must be non-null
// and is returned unchanged.
CmdOption *appendOption(CmdOption *option, CmdOption *head)
{
    CmdOption *last = head;
    while (last->next)
        last = last->next;
    last->next = option;
    return head;
}

// Stores the value after an option; returns 1 when a value was stored.
static int storeOptionValue(CmdOption *option, const char *value)
{
    switch (option->type) {
    case OPTION_INT: {
        // %d on an out-of-range number is undefined: convert with strtol and
        // treat what does not fit an int as no value.
        char *end;
        // Cleared so that an ERANGE seen below comes from this strtol call.
        errno = 0;
        long n = strtol(value, &end, 10);
        int v;
        // Rejects input with no leading number, such as "abc" or "". Trailing text is not checked:
        // "12x" stores 12.
        if (end == value || sscanf(value, "%d", &v) != 1) {
            fprintf(stderr, "Quorvex: option -%s: %s is not an integer: the default stays.\n",
                    option->name, shownName(value));
            return 0;
        }
        // Bounds of a 32-bit int; with a 64-bit long, "3000000000" converts without ERANGE and is
        // caught by the upper bound.
        if (errno == ERANGE || n < -2147483647L - 1 || n > 2147483647L) {
            fprintf(stderr, "Quorvex: option -%s: %s is out of range.\n", option->name,
                    shownName(value));
            return 0;
        }
        *static_cast<int *>(option->target) = static_cast<int>(n);
        return 1;
    }
    case OPTION_DOUBLE: {
        double v;
        // %lg takes "1e3" as 1000 and also accepts "inf" and "nan", which the finiteness check
        // below turns away.
        if (sscanf(value, "%lg", &v) != 1) {
            fprintf(stderr, "Quorvex: option -%s: %s is not a number: the default stays.\n",
                    option->name, shownName(value));
            return 0;
        }
        // Sizes, angles and distances: an infinity or NaN would be taken as
        // "none" or draw degenerate faces far down the line.
        if (!isfinite(v)) {
            fprintf(stderr, "Quorvex: option -%s: %s is not a finite number: the default stays.\n",
                    option->name, shownName(value));
            return 0;
        }
        *static_cast<double *>(option->target) = v;
        return 1;
    }
    case OPTION_STRING:
        // A cut path would name another file: refuse what does not fit.
        if (strlen(value) >= OPTION_STRING_SIZE) {
            fprintf(stderr, "Quorvex: option -%s: value longer than %d characters refused.\n",
                    option->name, OPTION_STRING_SIZE - 1);
            return 0;
        }
        strcpy(static_cast<char *>(option->target), value);
        return 1;
    }
    // Any other type, flags included, stores nothing and counts as refused.
    return 0;
}

// The argument that decides the option: the first that names it, with a
// value after it unless it is a flag (an argument taken as another option's
// value included); argc when there is none.
static int decidingArgument(const CmdOption *option, int argc, char **argv)
{
    // For a value option the following argument is taken even if it looks like an option: with
    // "-qxts -qxps 2", argument 1 decides qxts and "-qxps" becomes its value, which then fails to
    // parse. A value option in last place, or written with '+', is passed over.
    for (int i = 1; i < argc; i++) {
        if ((argv[i][0] != '-' && argv[i][0] != '+') || strcmp(argv[i] + 1, option->name) != 0)
            continue;
        if (option->type == OPTION_FLAG || (argv[i][0] == '-' && i + 1 < argc))
            return i;
    }
    return argc;
}

// Works option by option, not argument by argument, so the list's order does not affect the
// result. given is set only when a value was stored, which valueRefused depends on.
CmdOption *parseOptions(CmdOption *list, int argc, char **argv)
{
    for (CmdOption *option = list; option; option = option->next) {
        int i = decidingArgument(option, argc, argv);
        if (i == argc)
            continue;
        if (option->type == OPTION_FLAG) {
            *static_cast<int *>(option->target) = argv[i][0] == '+';
            option->given = 1;
        } else if (storeOptionValue(option, argv[i + 1])) {
            option->given = 1;
        }
    }
    return list;
}

// Names shorter than five characters are padded by %-5s; the help strings carry their own leading
// spaces to line up after the wider type columns.
void printUsage(const char *title, CmdOption *list)
{
    printf("%s \nusage:\n\n", title);
    for (CmdOption *option = list; option; option = option->next) {
        switch (option->type) {
        case OPTION_FLAG:
            printf("+%s/-%s \t\t   %s", option->name, option->name, option->help);
            break;
        case OPTION_INT:
            printf("-%-5s  <integer>  %s", option->name, option->help);
            break;
        case OPTION_DOUBLE:
            printf("-%-5s  <double>   %s", option->name, option->help);
            break;
        case OPTION_STRING:
            printf("-%-5s \"<string>\"  %s", option->name, option->help);
            break;
        }
        printf("\n");
    }
}

void freeOptions(CmdOption *list)
{
    while (list) {
        CmdOption *next = list->next;
        free(list->name);
        free(list->help);
        free(list);
        list = next;
    }
}

// The option whose minus token this argument is, or null.
static CmdOption *optionNamed(CmdOption *list, const char *argument)
{
    // Matches options of every type; reportIgnoredArguments tries flagNamed first, so flags never
    // reach this.
    if (argument[0] != '-')
        return nullptr;
    for (CmdOption *option = list; option; option = option->next)
        if (strcmp(argument + 1, option->name) == 0)
            return option;
    return nullptr;
}

// The flag of the list this argument is, in either form (+name or -name),
// or null.
static CmdOption *flagNamed(CmdOption *list, const char *argument)
{
    if (argument[0] != '+' && argument[0] != '-')
        return nullptr;
    for (CmdOption *option = list; option; option = option->next)
        if (option->type == OPTION_FLAG && strcmp(argument + 1, option->name) == 0)
            return option;
    return nullptr;
}

int asksForHelp(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        // Asked before the toolkit takes its options: the values of these
        // two are theirs, not a request for help.
        if (strcmp(argv[i], "-display") == 0 || strcmp(argv[i], "-geometry") == 0) {
            // Passing over the value means "-display -h" names a display instead of asking for
            // help.
            i++;
            continue;
        }
        if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "-help") == 0 ||
            strcmp(argv[i], "--help") == 0)
            return 1;
    }
    return 0;
}

// Whether the option occurs with a value after it that was not stored.
static int valueRefused(const CmdOption *option, int argc, char **argv)
{
    // Must be called after parseOptions: before it, every value option that occurs with a
    // following argument would count as refused.
    if (option->type == OPTION_FLAG || option->given)
        return 0;
    for (int i = 1; i + 1 < argc; i++)
        if (argv[i][0] == '-' && strcmp(argv[i] + 1, option->name) == 0)
            return 1;
    return 0;
}

int reportIgnoredArguments(CmdOption *list, int argc, char **argv)
{
    int notUnderstood = 0;
    // Consumes arguments exactly as parseOptions does: for "-qxts -qxps 2" it takes "-qxps" as
    // qxts's value and then reports "2" as no option.
    for (int i = 1; i < argc; i++) {
        CmdOption *flag = flagNamed(list, argv[i]);
        if (flag) {
            if (decidingArgument(flag, argc, argv) != i) {
                fprintf(stderr, "Quorvex: option %s ignored: only the first +%s or -%s counts.\n",
                        argv[i], flag->name, flag->name);
                notUnderstood = 1;
            }
            continue;
        }
        CmdOption *option = optionNamed(list, argv[i]);
        if (!option) {
            fprintf(stderr, "Quorvex: argument %s ignored: it is no option (-help lists them).\n",
                    shownName(argv[i]));
            notUnderstood = 1;
        } else if (i + 1 >= argc) {
            fprintf(stderr, "Quorvex: option -%s ignored: no value after it.\n", option->name);
            notUnderstood = 1;
        } else {
            if (decidingArgument(option, argc, argv) != i) {
                fprintf(stderr, "Quorvex: option -%s %s ignored: only the first -%s counts.\n",
                        option->name, shownName(argv[i + 1]), option->name);
                notUnderstood = 1;
            }
            // Skipped even for a repeated option, so the repeat's value is not reported again as a
            // stray argument.
            i++;  // its value
        }
    }
    // Second pass over the list for what parseOptions read but could not use: refused values, and
    // string values that arrived empty.
    for (CmdOption *option = list; option; option = option->next) {
        notUnderstood |= valueRefused(option, argc, argv);
        // An empty name (-qxpov "$UNSET") names no file: what it asks for is
        // left undone as if the option were not there.
        if (option->type == OPTION_STRING && option->given &&
            !static_cast<const char *>(option->target)[0]) {
            fprintf(stderr, "Quorvex: option -%s ignored: its value is empty.\n", option->name);
            notUnderstood = 1;
        }
    }
    return notUnderstood;
}

int optionValueRefused(CmdOption *list, const char *name, int argc, char **argv)
{
    for (CmdOption *option = list; option; option = option->next)
        if (strcmp(option->name, name) == 0 && valueRefused(option, argc, argv))
            return 1;
    return 0;
}

// The first -qxno or +qxno decides, as decidingArgument does for flags; with neither, the current
// noDisplay value is returned.
int filterRunAsked(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        // The toolkit takes these two with their values before the options
        // are read.
        if (strcmp(argv[i], "-display") == 0 || strcmp(argv[i], "-geometry") == 0) {
            i++;
            continue;
        }
        if (strcmp(argv[i], "-qxno") == 0)
            return 0;
        if (strcmp(argv[i], "+qxno") == 0)
            return 1;
    }
    return noDisplay;
}

int hasLinkOption(int argc, char **argv)
{
    // Starts at 0, so the program name is compared too.
    for (int i = 0; i < argc; i++)
        for (const char *linkOption : LINK_OPTIONS)
            if (strcmp(argv[i], linkOption) == 0)
                return 1;
    return 0;
}

CmdOption *buildOptionTable()
{
    struct Row {
        const char *name;
        int type;
        void *target;
        const char *help;
    };
    // Row order is the usage order and the order parseOptions visits. Every target is a static
    // buffer or variable, so the table may outlive this function.
    const Row rows[] = {
        {"qxfile", OPTION_STRING, scriptInFile, "       3Script input file."},
        {"qxs", OPTION_FLAG, &smoothShading, "shows smooth/flat input data"},
        {"qxw", OPTION_FLAG, &wireFrame, "show data as WireFrame"},
        {"qxo", OPTION_FLAG, &polygonOutlines, "show polygon outline"},
        {"qxct", OPTION_FLAG, &centerTriangulation,
         "triangulate n-gons (n>4) with a new point in the center"},
        {"qxts", OPTION_DOUBLE, &lineTubeSize,
         "tube size of lines -- if given lines appear as tubes"},
        {"qxta", OPTION_DOUBLE, &tubeAngle, "maximum angle for smooth line continuation"},
        {"qxps", OPTION_DOUBLE, &pointSphereSize,
         "sphere size of points -- if given points appear as spheres"},
        {"qxpov", OPTION_STRING, povOutFile, "       POVRay output file."},
        {"qxdxf", OPTION_STRING, dxfOutFile, "       DXF output file."},
        {"qx3dm", OPTION_STRING, metafileOutFile, "       QuickDraw3D output file."},
        {"qxwrl", OPTION_STRING, vrmlOutFile, "       VMRL 2.0 output file."},
        {"qxue", OPTION_FLAG, &vrmlUseExtrusion, "use Extrusions in VRML export"},
        {"qxindxf", OPTION_STRING, dxfInFile, "     DXF input file."},
        {"qxinoff", OPTION_STRING, offInFile, "     OFF input file."},
        {"qxtex", OPTION_STRING, textureFile, "       PNG file of texture."},
        {"qxtxm", OPTION_STRING, textureMapName,
         "       mapping type of the texture {planar,cylindrical,spherical,torus}."},
        {"qxno", OPTION_FLAG, &noDisplay, "run as filter and do not display the 3Script"},
        {"qxcp", OPTION_FLAG, &createPackage, "Create Lumarix.m package"},
        {"qxpr", OPTION_DOUBLE, &reductionTolerance,
         "        value for polygon reduction polygons with distance less are removed."},
        {"qxrit", OPTION_INT, &reductionIterations,
         "        number for polygon reduction iterations."},
    };
    CmdOption *head = nullptr;
    for (const Row &row : rows) {
        CmdOption *option = newOption(row.name, row.type, row.target, row.help);
        // A failed allocation ends the program instead of returning a partial table.
        if (!option) {
            fprintf(stderr, "Panic ... can't allocate memory for the option table.\n");
            exit(1);
        }
        // The first row becomes the head; each later row is appended behind it.
        head = head ? appendOption(option, head) : option;
    }
    return head;
}
