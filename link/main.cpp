// Quorvex: entry point. Builds the option table, lets GLUT take the display,
// loads at most one input file, writes the start-up package, reduces polygons,
// sets up the link in link mode, writes the command-line exports, loads the
// texture, and then either ends (filter run) or enters the event loop.
#include <GL/glut.h>
#include <errno.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/resource.h>
#include <unistd.h>

// Sanitized builds (gcc and newer clang say so by this macro, older clang by
// __has_feature) check for leaks also where the program leaves by _exit.
#if defined(__SANITIZE_ADDRESS__)
#define QX_LEAK_CHECK_BEFORE_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define QX_LEAK_CHECK_BEFORE_EXIT 1
#endif
#endif
#ifdef QX_LEAK_CHECK_BEFORE_EXIT
#include <sanitizer/lsan_interface.h>
#endif

#include "formats/file_identity.h"
#include "formats/file_io.h"
#include "formats/files/protected_files.h"
#include "formats/formats.h"
#include "link/link.h"
#include "link/options.h"
#include "scene/scene.h"
#include "viewer/viewer.h"

// Statuses of a stand-alone run that did not do all it was asked: the input
// could not be read (or held nothing to draw), an export was not written
// (it failed, or the input is none to convert), or a filter run dropped an
// argument (not understood, or not used: a repeated option, a second
// input). The first two say more of what is missing and win over the last.
enum { STATUS_INPUT_FAILED = 2, STATUS_EXPORT_FAILED = 3, STATUS_NOT_UNDERSTOOD = 4 };

static int sceneIsEmpty() { return !pointList && !lineList && !polygonList && !meshList; }

// The input option that reads a format inputLooksLike() names.
static const char *optionReading(const char *format)
{
    return strcmp(format, "DXF") == 0 ? "-qxindxf" : "-qxinoff";
}

// Loads the one input file the options name, by priority; an input option
// whose name was refused takes its place in that order, so that no other
// file is read in its stead. Returns 1 when none is named or the file was
// read and holds something to draw, 0 after saying on standard error why not.
static int loadInputFile(CmdOption *options, int argc, char **argv)
{
    const struct {
        const char *option;
        const char *path;
    } inputs[] = {{"qxfile", scriptInFile}, {"qxindxf", dxfInFile}, {"qxinoff", offInFile}};
    for (const auto &input : inputs) {
        if (!input.path[0]) {
            if (optionValueRefused(options, input.option, argc, argv)) {
                fprintf(stderr, "Quorvex: no input read: the name given with -%s was refused\n",
                        input.option);
                return 0;
            }
            continue;
        }
        const char *path = input.path;
        const char *problem;
        FILE *file = openInputFile(path, &problem);
        if (!file) {
            fprintf(stderr, "Quorvex: cannot read %s: %s\n", shownName(path), problem);
            return 0;
        }
        int failed = path == scriptInFile ? read3ScriptFile(file, path)
                     : path == dxfInFile  ? ReadDXFFile(file, path)
                                          : readOFFFile(file, path);
        // A file of another format names the option that reads it.
        const char *other = inputLooksLike();
        if (failed) {
            fprintf(stderr, "Quorvex: cannot read %s%s", shownName(path),
                    path == offInFile ? ": it has no OFF header line" : "");
            if (other)
                fprintf(stderr, "; it looks like a %s file (give it with %s)", other,
                        optionReading(other));
            fputc('\n', stderr);
            return 0;
        }
        if (sceneIsEmpty()) {
            if (other)
                fprintf(stderr,
                        "Quorvex: %s holds nothing to draw as %s: it looks like %s file "
                        "(give it with %s)\n",
                        shownName(path), path == scriptInFile ? "3Script" : "DXF",
                        strcmp(other, "DXF") == 0 ? "a DXF" : "an OFF", optionReading(other));
            else
                fprintf(stderr, "Quorvex: %s holds nothing to draw\n", shownName(path));
            return 0;
        }
        return 1;
    }
    return 1;
}

// The input options after the one a run reads, by priority: one line each
// for those that name a file. Returns 1 when there was such a line.
static int reportUnreadInputs(CmdOption *options, int argc, char **argv)
{
    const struct {
        const char *option;
        const char *path;
    } inputs[] = {{"qxfile", scriptInFile}, {"qxindxf", dxfInFile}, {"qxinoff", offInFile}};
    const char *read = nullptr;
    int reported = 0;
    for (const auto &input : inputs) {
        if (read && input.path[0]) {
            fprintf(stderr, "Quorvex: option -%s %s ignored: a run reads one input, the -%s one\n",
                    input.option, shownName(input.path), read);
            reported = 1;
        } else if (!read &&
                   (input.path[0] || optionValueRefused(options, input.option, argc, argv))) {
            read = input.option;
        }
    }
    return reported;
}

// The writers that leave lines and points out unless they are drawn as tubes
// and spheres (POV-Ray, DXF) are told of in one line, so that a file with
// less in it than the scene is no surprise.
static void noteLeftOut()
{
    int lines = lineList && !linesAsTubes();
    int points = pointList && !pointsAsSpheres();
    if (!(povOutFile[0] || dxfOutFile[0]) || !(lines || points))
        return;
    fprintf(stderr, "Quorvex: %s left out of %s%s%s: they are written only as %s (give %s)\n",
            lines && points ? "lines and points"
            : lines         ? "lines"
                            : "points",
            shownName(povOutFile), povOutFile[0] && dxfOutFile[0] ? " and " : "",
            shownName(dxfOutFile),
            lines && points ? "tubes and spheres"
            : lines         ? "tubes"
                            : "spheres",
            lines && points ? "-qxts and -qxps"
            : lines         ? "-qxts"
                            : "-qxps");
}

// An export the run names, with the option that names it.
struct RunExport {
    const char *option;
    const char *path;
    FileIdentity identity;
};

// Whether the exports may be written: the gate of every file written lets
// each of them (none would write over a file the run reads: its 3Script
// input, the texture loaded after the exports) and no two would write one
// file, however the names are spelled. Exports that lead through one
// descriptor (/dev/stdout) share its stream and are all written, in order.
// Asked before any is written; says on standard error which file stands in
// the way.
static int exportsDistinct()
{
    RunExport files[] = {{"qxpov", povOutFile, {}},
                         {"qxdxf", dxfOutFile, {}},
                         {"qx3dm", metafileOutFile, {}},
                         {"qxwrl", vrmlOutFile, {}}};
    const int count = sizeof files / sizeof files[0];
    int identified = 0, distinct = 1;
    for (; identified < count && distinct; identified++) {
        if (files[identified].path[0] &&
            !identifyFile(&files[identified].identity, files[identified].path)) {
            fprintf(stderr, "Quorvex: no export written: out of memory\n");
            distinct = 0;
        }
    }
    for (int i = 0; i < count && distinct; i++) {
        const RunExport *a = &files[i];
        if (!a->path[0])
            continue;
        for (int k = i + 1; k < count && distinct; k++) {
            const RunExport *b = &files[k];
            if (b->path[0] && fileWrittenTwice(&a->identity, &b->identity)) {
                fprintf(stderr, "Quorvex: no export written: -%s %s and -%s %s would be one file\n",
                        a->option, shownName(a->path), b->option, shownName(b->path));
                distinct = 0;
            }
        }
        int noMemory = 0;
        const ProtectedFile *read = distinct ? protectedFileAt(a->path, &noMemory) : nullptr;
        if (noMemory) {
            fprintf(stderr, "Quorvex: no export written: out of memory\n");
            distinct = 0;
        } else if (read) {
            fprintf(stderr,
                    "Quorvex: no export written: -%s %s would write over %s, the %s the run "
                    "reads\n",
                    a->option, shownName(a->path), shownName(read->name),
                    read->kind == PROTECTED_TEXTURE ? "texture" : "input file");
            distinct = 0;
        }
    }
    for (int i = 0; i < identified; i++)
        releaseFileIdentity(&files[i].identity);
    return distinct;
}

// One line for each export the options name: not written, and why.
static void reportExportsNotWritten(const char *why)
{
    const char *const paths[] = {povOutFile, dxfOutFile, metafileOutFile, vrmlOutFile};
    for (const char *path : paths)
        if (path[0])
            fprintf(stderr, "Quorvex: %s not written: %s\n", shownName(path), why);
}

// The command-line exports. Returns 0, or the status of a run that did not
// write what was asked: STATUS_INPUT_FAILED when its input held nothing to
// draw, STATUS_EXPORT_FAILED when a writer failed or there is no 3Script
// input to convert. An input that was not read has its own status already.
static int writeExports(int inputRead)
{
    int asked = povOutFile[0] || dxfOutFile[0] || metafileOutFile[0] || vrmlOutFile[0];
    if (!asked)
        return 0;
    if (!inputRead) {
        reportExportsNotWritten("no input was read");
        return 0;
    }
    if (!scriptInFile[0]) {
        reportExportsNotWritten("exports are made only from a 3Script input (-qxfile)");
        return STATUS_EXPORT_FAILED;
    }
    if (sceneIsEmpty()) {
        fprintf(stderr, "Quorvex: no export written: %s holds nothing to draw\n",
                shownName(scriptInFile));
        return STATUS_INPUT_FAILED;
    }
    if (!exportsDistinct())
        return STATUS_EXPORT_FAILED;
    noteLeftOut();
    if (textureFile[0] && noDisplay)
        fprintf(stderr,
                "Quorvex: texture %s not used: the exports do not carry it, and a filter run "
                "has no window\n",
                shownName(textureFile));
    else if (textureFile[0])
        fprintf(stderr,
                "Quorvex: the exports do not carry the texture %s: it is loaded after "
                "them, for the window only\n",
                shownName(textureFile));
    int ok = 1;
    if (povOutFile[0] && writePOVray(povOutFile, smoothShading, "qxs", "qxm")) {
        reportWriteFailure(povOutFile);
        ok = 0;
    }
    if (dxfOutFile[0] && writeDXF(dxfOutFile)) {
        reportWriteFailure(dxfOutFile);
        ok = 0;
    }
    if (metafileOutFile[0] && write3DMF(metafileOutFile, 1, 1)) {
        reportWriteFailure(metafileOutFile);
        ok = 0;
    }
    if (vrmlOutFile[0] && writeVRML(vrmlOutFile, 0, vrmlUseExtrusion, "qxs", "qxm")) {
        reportWriteFailure(vrmlOutFile);
        ok = 0;
    }
    return ok ? 0 : STATUS_EXPORT_FAILED;
}

// The mapping names the texture option takes, also shortened ("sph").
static int knownMappingName(const char *name)
{
    static const char *const NAMES[] = {"planar", "cylindrical", "spherical", "torus"};
    size_t length = strlen(name);
    for (const char *known : NAMES)
        if (length > 0 && strncasecmp(name, known, length) == 0)
            return 1;
    return 0;
}

// The texture of the options, mapped onto the polygons, or else onto the
// newest mesh. A texture that is not loaded is told of with the reason.
static void loadTextureFile()
{
    if (!knownMappingName(textureMapName)) {
        fprintf(stderr,
                "Quorvex: texture %s not loaded: the mapping %s is none of planar, cylindrical, "
                "spherical, torus\n",
                shownName(textureFile), shownName(textureMapName));
        return;
    }
    Texture2D *texture = loadPNGTexture(textureList, textureFile, 1.0, 0);
    if (!texture)
        return;
    textureList = texture;
    if (polygonList) {
        sceneMapping = defaultTextureMapping(texture);
        if (sceneMapping)
            mapPolygonTextures(sceneMapping, polygonList);
    } else if (meshList) {
        meshList->mapping = defaultTextureMapping(texture);
        if (meshList->mapping)
            mapMeshTextures(meshList);
    }
}

// The option table; the targets it fills are globals of their own, so it
// is of no more use once the options are parsed and the input is read.
// Held here so that the paths ending before that (no display, the usage
// text) free it too.
static CmdOption *optionTable = nullptr;

static void releaseOptions()
{
    freeOptions(optionTable);
    optionTable = nullptr;
}

void cleanupAtExit()
{
    releaseOptions();
    freeScene();
    freeDialogRecords();
    if (mathLinkMode) {
        shutdownMathLink();
        // exit() from inside an exit handler is undefined: flush and leave
        // with the link-mode status directly.
        fflush(nullptr);
#ifdef QX_LEAK_CHECK_BEFORE_EXIT
        // _exit skips the check the leak checker makes at exit: make it here.
        // Found leaks end the run as they would there.
        __lsan_do_leak_check();
#endif
        _exit(linkDone ? 0 : 1);
    }
}

int main(int argc, char **argv)
{
    textureList = nullptr;
    nextTextureId = 1;

    // A write to a closed pipe ("-qxpov /dev/stdout | head") fails with
    // EPIPE and is reported as any failed write is, instead of ending the
    // program without a word; the link's library does the same for its pipes.
    signal(SIGPIPE, SIG_IGN);

    // In a folder that cannot carry the writers' lock (no read permission,
    // a file system without such locks), an export keeps a descriptor (its
    // own lock) of every texture file it writes until all of them are in
    // place: a scene with a thousand textures there needs more than the
    // usual soft limit of 1024. Nothing of the program waits on a descriptor
    // it opens later with select().
    struct rlimit files;
    const rlim_t enoughFiles = 1 << 20;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < enoughFiles &&
        files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max < enoughFiles ? files.rlim_max : enoughFiles;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    optionTable = buildOptionTable();
    atexit(cleanupAtExit);
#ifdef QX_PLANTED_LEAKS
    // Test-only build (tests/leaks.cmake): a block nothing frees, made before
    // the toolkit starts, that the sanitized build's leak check must report
    // in every kind of run.
    {
        [[maybe_unused]] static void *volatile planted;
        planted = malloc(31337);
        planted = nullptr;
    }
#endif

    // Link mode is known from the arguments alone; what the link library or
    // a kernel puts on the launch line is no business of the help check.
    int linkOptionGiven = hasLinkOption(argc, argv);
    // The usage text needs no display: given before the toolkit, which
    // would end the run without one.
    if (!linkOptionGiven && asksForHelp(argc, argv)) {
        printUsage("Quorvex", optionTable);
        return 1;
    }
    // A run that opens no window leaves the GL driver unloaded.
    if (filterRunAsked(argc, argv))
        startToolkitWithoutGL(&argc, argv);
    else
        glutInit(&argc, argv);
    if (argc < 2) {
        printUsage("Quorvex", optionTable);
        return 1;
    }
    parseOptions(optionTable, argc, argv);
    int notUnderstood = 0;
    if (!linkOptionGiven) {
        notUnderstood = reportIgnoredArguments(optionTable, argc, argv);
        notUnderstood |= reportUnreadInputs(optionTable, argc, argv);
    }

    int inputRead = loadInputFile(optionTable, argc, argv);
    releaseOptions();
    sceneLoaded();
    // No file written in the run, by an export of any kind, is one it reads.
    if (!protectRunFile(scriptInFile, PROTECTED_INPUT) ||
        !protectRunFile(dxfInFile, PROTECTED_INPUT) ||
        !protectRunFile(offInFile, PROTECTED_INPUT) ||
        !protectRunFile(textureFile, PROTECTED_TEXTURE)) {
        fprintf(stderr, "Quorvex: out of memory\n");
        return 1;
    }

    if (createPackage && writeStartupPackage(argv[0])) {
        reportExportsNotWritten("+qxcp ends the run once Lumarix.m is written");
        return 0;
    }

    if (reductionIterations >= 1 && reductionTolerance > 0 && polygonList)
        reducePolygons(reductionIterations, reductionTolerance, pointOctree);

    setTubeAngle(tubeAngle);

    mathLinkMode = linkOptionGiven;
    if (mathLinkMode && !startMathLink(argc, argv))
        return 1;  // the exit handler sets the link-mode status

    int status = inputRead ? 0 : STATUS_INPUT_FAILED;
    int exported = writeExports(inputRead);
    if (exported)
        status = exported;

    if (textureFile[0])
        loadTextureFile();

    if (noDisplay)
        return status ? status : notUnderstood ? STATUS_NOT_UNDERSTOOD : 0;

    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    keepFrameMemory();
    // Made at its size: the first picture is the full-size one, not one at
    // the toolkit's default size followed by a resize.
    glutInitWindowSize(400, 400);
    mainWindow = glutCreateWindow("Quorvex");
    glContextAvailable = 1;
    glutReshapeWindow(400, 400);
    createMenus();
    glutMouseFunc(onMouse);
    glutMotionFunc(onMotion);
    glutDisplayFunc(displayScene);
    glutReshapeFunc(onReshape);
    glutEntryFunc(onEntry);
    glutIdleFunc(onIdle);
    rebuildScene();
    glutMainLoop();
    return 0;
}
