// The program's entry as a user meets it: usage text, statuses, option parsing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <GL/gl.h>

#include "formats/formats.h"
#include "tests/fat_disk.h"
#include "tests/name_swapper.h"
#include "tests/pictures_support.h"

// Runs the program with these arguments; returns its exit status and its
// standard output and error.
static int runProgram(const std::string &args, std::string *out, bool withDisplay = true)
{
    std::string prefix = withDisplay ? "" : "env -u DISPLAY ";
    return runCommand(prefix + QX_PROGRAM + " " + args, out);
}

static const char *USAGE =
    "Quorvex \nusage:\n\n"
    "-qxfile \"<string>\"         3Script input file.\n"
    "+qxs/-qxs \t\t   shows smooth/flat input data\n"
    "+qxw/-qxw \t\t   show data as WireFrame\n"
    "+qxo/-qxo \t\t   show polygon outline\n"
    "+qxct/-qxct \t\t   triangulate n-gons (n>4) with a new point in the center\n"
    "-qxts   <double>   tube size of lines -- if given lines appear as tubes\n"
    "-qxta   <double>   maximum angle for smooth line continuation\n"
    "-qxps   <double>   sphere size of points -- if given points appear as spheres\n"
    "-qxpov \"<string>\"         POVRay output file.\n"
    "-qxdxf \"<string>\"         DXF output file.\n"
    "-qx3dm \"<string>\"         QuickDraw3D output file.\n"
    "-qxwrl \"<string>\"         VMRL 2.0 output file.\n"
    "+qxue/-qxue \t\t   use Extrusions in VRML export\n"
    "-qxindxf \"<string>\"       DXF input file.\n"
    "-qxinoff \"<string>\"       OFF input file.\n"
    "-qxtex \"<string>\"         PNG file of texture.\n"
    "-qxtxm \"<string>\"         mapping type of the texture {planar,cylindrical,spherical,torus}.\n"
    "+qxno/-qxno \t\t   run as filter and do not display the 3Script\n"
    "+qxcp/-qxcp \t\t   Create Lumarix.m package\n"
    "-qxpr   <double>           value for polygon reduction polygons with distance less are removed.\n"
    "-qxrit  <integer>          number for polygon reduction iterations.\n";

TEST(Program, UsageTextAndStatus)
{
    std::string out;
    EXPECT_EQ(runProgram("", &out), 1);
    EXPECT_EQ(out, USAGE);
    // Toolkit options are taken out first: what is left is the program alone.
    EXPECT_EQ(runProgram("-sync", &out), 1);
    EXPECT_EQ(out, USAGE);
}

// Asking for help anywhere on the line gives the usage text and its status.
TEST(Program, HelpPrintsTheUsageText)
{
    for (const char *args : {"-h", "-help", "--help", "+qxno -qxfile x.3s --help"}) {
        SCOPED_TRACE(args);
        std::string out;
        EXPECT_EQ(runProgram(args, &out), 1);
        EXPECT_EQ(out, USAGE);
    }
}

// The usage text needs no display: asked for, it is given before the toolkit
// would end the run for want of one. The values of the toolkit's -display
// and -geometry are still theirs.
TEST(Program, HelpPrintsTheUsageTextWithoutADisplay)
{
    struct Case {
        const char *args;
        int status;
        const char *output;  // the whole output, or else what it must hold
        bool whole;
    } cases[] = {
        {"-h", 1, USAGE, true},
        {"--help", 1, USAGE, true},
        {"-help", 1, USAGE, true},
        {"+qxno -qxfile x.3s --help", 1, USAGE, true},
        {"-display :7777 -h", 1, USAGE, true},
        {"-geometry 300x300 --help", 1, USAGE, true},
        {"-display -h +qxno", 1, "failed to open display '-h'", false},
        {"", 1, "failed to open display", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        std::string out;
        EXPECT_EQ(runProgram(c.args, &out, false), c.status);
        if (c.whole)
            EXPECT_EQ(out, c.output);
        else
            EXPECT_NE(out.find(c.output), std::string::npos) << out;
    }
}

// Outside link mode every argument the program does not use is told of, one
// line each; values are taken by their options, and the first occurrence of
// an option still decides. A filter run with such an argument ends with
// status 4.
TEST(Program, IgnoredArgumentsAndBadValuesAreReported)
{
    struct Case {
        const char *args;
        std::vector<std::string> lines;  // standard error, whole lines
    } cases[] = {
        {"bogus --qxs qxs +qxs -qxw",
         {"Quorvex: argument bogus ignored: it is no option (-help lists them).",
          "Quorvex: argument --qxs ignored: it is no option (-help lists them).",
          "Quorvex: argument qxs ignored: it is no option (-help lists them)."}},
        {"-qxta 40 -qxfile", {"Quorvex: option -qxfile ignored: no value after it."}},
        // A value that looks like an option is still the value.
        {"-qxtxm +qxw", {}},
        {"-qxts abc -qxts 0.5",
         {"Quorvex: option -qxts: abc is not a number: the default stays.",
          "Quorvex: option -qxts 0.5 ignored: only the first -qxts counts."}},
        {"-qxrit many", {"Quorvex: option -qxrit: many is not an integer: the default stays."}},
        {"-qxrit 99999999999", {"Quorvex: option -qxrit: 99999999999 is out of range."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        std::string out, expected;
        for (const std::string &line : c.lines)
            expected += line + "\n";
        EXPECT_EQ(runProgram(std::string("+qxno ") + c.args, &out), c.lines.empty() ? 0 : 4);
        EXPECT_EQ(out, expected);
    }
}

// In link mode the launch line holds the link library's options and
// whatever a kernel adds: none of it is reported.
TEST(Program, LinkModeReportsNoArguments)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string out;
    EXPECT_EQ(runCommand("cd " + dir.path + " && " + QX_PROGRAM +
                             " +qxcp -mathlink -linkprotocol Pipes -kernelflag --help -qxfile",
                         &out),
              0);
    // A build on our own link layer adds its one note about +qxcp first.
    std::string note = "Quorvex: this build talks only to its own kernel stand-in";
    if (out.compare(0, note.size(), note) == 0)
        out.erase(0, out.find('\n') + 1);
    EXPECT_EQ(out, "Mathematica package Lumarix.m generated.\n");
}

TEST(Program, NoDisplayEndsWithToolkitMessage)
{
    std::string out;
    EXPECT_EQ(runProgram("+qxno", &out, false), 1);
    EXPECT_NE(out.find("failed to open display"), std::string::npos) << out;
}

// A filter run opens no window: it takes the toolkit's options out as the
// toolkit does and checks the display, but leaves the GL driver unloaded
// (the driver's start was most of a small file's run). A run that goes on
// to the toolkit loads it; the usage run shows that the check can see it.
TEST(Program, FilterRunTakesToolkitOptionsWithoutLoadingTheDriver)
{
    const char *display = getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    std::string out;
    auto driverLoaded = [](const std::string &text) {
        return text.find("_dri.so") != std::string::npos ||
               text.find("libgallium") != std::string::npos;
    };
    EXPECT_EQ(runCommand(std::string("LD_DEBUG=files ") + QX_PROGRAM, &out), 1);
    if (!driverLoaded(out))
        GTEST_SKIP() << "the GL driver's library is not seen by name";
    EXPECT_EQ(runCommand(std::string("LD_DEBUG=files ") + QX_PROGRAM + " +qxno", &out), 0);
    EXPECT_FALSE(driverLoaded(out));

    std::string args = std::string("-sync -display ") + display + " -iconic -geometry 300x300 " +
                       "-direct -gldebug +qxno";
    EXPECT_EQ(runProgram(args, &out), 0);
    EXPECT_EQ(out, "");
    // Taken out before the options are read: the value of -display is not
    // the program's flag.
    EXPECT_EQ(runProgram(std::string("-display +qxno"), &out), 1);
    EXPECT_NE(out.find("failed to open display '+qxno'"), std::string::npos) << out;
    EXPECT_EQ(runProgram("-display :7777 +qxno", &out), 1);
    EXPECT_NE(out.find("failed to open display ':7777'"), std::string::npos) << out;
    EXPECT_EQ(runProgram("+qxno -display", &out), 1);
    EXPECT_NE(out.find("-display parameter must be followed by display name"), std::string::npos)
        << out;
    EXPECT_EQ(runProgram("+qxno -direct -indirect", &out), 1);
    EXPECT_NE(out.find("-direct and -indirect cannot be both specified"), std::string::npos) << out;
}

TEST(Program, FilterRunWithoutInputEndsWithZero)
{
    std::string out;
    EXPECT_EQ(runProgram("+qxno", &out), 0);
    EXPECT_EQ(out, "");
}

TEST(Program, OverlongStringOptionIsRefused)
{
    std::string out;
    std::string longName(300, 'a');
    EXPECT_EQ(runProgram("+qxno -qxpov " + longName, &out), 4);
    EXPECT_NE(out.find("refused"), std::string::npos) << out;
}

// A texture that is not loaded is told of with its reason; the run goes on.
TEST(Program, TextureNotLoadedSaysWhy)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::vector<unsigned char> pixels(4 * 4 * 3, 200);  // the larger picture, 4 by 4 RGB
    ASSERT_EQ(writeImagePNG((dir / "good.png").c_str(), 4, 4, GL_RGB, pixels.data(), 0, 1.0), 1);
    ASSERT_EQ(writeImagePNG((dir / "odd.png").c_str(), 3, 2, GL_RGB, pixels.data(), 0, 1.0), 1);
    FILE *f = fopen((dir / "text.png").c_str(), "w");
    ASSERT_TRUE(f);
    fputs("not a picture at all, only some words\n", f);
    ASSERT_EQ(fclose(f), 0);
    ASSERT_EQ(mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    struct Case {
        std::string args, message;  // message empty: nothing on standard error
    } cases[] = {
        {"-qxtex " + dir / "good.png", ""},
        {"-qxtex " + dir / "good.png -qxtxm SPH", ""},
        {"-qxtex " + dir / "nosuch.png", "nosuch.png not loaded: No such file or directory"},
        // A pipe without a writer is not opened for reading: that would block.
        {"-qxtex " + dir / "pipe.png", "pipe.png not loaded: is not a regular file"},
        {"-qxtex " + dir / "text.png", "text.png not loaded: it is not a PNG file"},
        {"-qxtex " + dir / "odd.png",
         "odd.png not loaded: its sides, 3 by 2 pixels, are not powers of two"},
        {"-qxtex " + dir / "good.png -qxtxm bogus",
         "good.png not loaded: the mapping bogus is none of planar, cylindrical, spherical, "
         "torus"},
    };
    std::string surface = std::string(QX_EXAMPLES_DIR) + "/surface.3s";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        std::string out;
        EXPECT_EQ(runProgram("+qxno -qxfile " + surface + " " + c.args, &out), 0);
        // Our one line alone: nothing of libpng's own.
        EXPECT_EQ(out,
                  c.message.empty() ? "" : "Quorvex: texture " + dir.path + "/" + c.message + "\n");
    }
}

// Every input option refuses what is not a regular file, with the reason,
// before it reads a byte: a directory would read as an empty file, a device
// might never end, and a pipe with no writer would hold the open.
TEST(Program, InputsThatAreNoRegularFileAreRefusedWithTheReason)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string fifo = dir / "pipe", folder = dir / "folder", missing = dir / "missing";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const struct {
        std::string path, reason;
    } inputs[] = {{folder, "is a directory"},
                  {fifo, "is not a regular file"},
                  {"/dev/zero", "is not a regular file"},
                  {missing, "No such file or directory"}};
    std::string surface = std::string(QX_EXAMPLES_DIR) + "/surface.3s";
    for (const auto &input : inputs) {
        for (const char *option : {"-qxfile", "-qxindxf", "-qxinoff"}) {
            SCOPED_TRACE(std::string(option) + " " + input.path);
            std::string out;
            EXPECT_EQ(runProgram("+qxno " + std::string(option) + " " + input.path, &out), 2);
            EXPECT_EQ(out, "Quorvex: cannot read " + input.path + ": " + input.reason + "\n");
        }
        SCOPED_TRACE("-qxtex " + input.path);
        std::string out;
        EXPECT_EQ(runProgram("+qxno -qxfile " + surface + " -qxtex " + input.path, &out), 0);
        EXPECT_EQ(out, "Quorvex: texture " + input.path + " not loaded: " + input.reason + "\n");
    }
    struct stat st;
    EXPECT_TRUE(lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
}

// A name that turns into a pipe and back while runs read it: each run opens
// it once, and reads the file or refuses the pipe, whichever it met; none
// waits on the pipe. Each run is bounded by timeout, which kills one that
// hangs.
TEST(Program, AnInputSwappedWithAPipeIsReadOrRefusedNeverWaitedOn)
{
    if (system("command -v timeout > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "timeout (coreutils) is not installed to end a run that hangs";
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string script = dir / "script.3s", picture = dir / "picture.png";
    FILE *f = fopen(script.c_str(), "w");
    ASSERT_TRUE(f);
    fputs("polygon\n0 0 0\n1 0 0\n1 1 0\n", f);
    ASSERT_EQ(fclose(f), 0);
    std::vector<unsigned char> pixels(4 * 4 * 3, 200);
    ASSERT_EQ(writeImagePNG(picture.c_str(), 4, 4, GL_RGB, pixels.data(), 0, 1.0), 1);
    const struct {
        std::string regular, swapped, options;
        int refusedStatus;
        std::string refused;  // what a run that met the pipe says
    } cases[] = {
        {script, dir / "t.3s", "-qxfile " + dir / "t.3s", 2,
         "Quorvex: cannot read " + dir / "t.3s" + ": is not a regular file\n"},
        {picture, dir / "t.png", "-qxfile " + script + " -qxtex " + dir / "t.png", 0,
         "Quorvex: texture " + dir / "t.png" + " not loaded: is not a regular file\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        NameSwapper swapper;
        ASSERT_TRUE(swapper.start(c.swapped, c.regular));
        for (int run = 0; run < 60; run++) {
            std::string out;
            int status = runCommand(
                "timeout -s KILL 60 " + std::string(QX_PROGRAM) + " +qxno " + c.options, &out);
            ASSERT_TRUE((status == 0 && out.empty()) ||
                        (status == c.refusedStatus && out == c.refused))
                << "run " << run << ": status " << status << "\n"
                << out;
        }
        swapper.stop();
        EXPECT_EQ(swapper.error, 0) << strerror(swapper.error);
        EXPECT_GT(swapper.swaps, 0);
    }
}

static int lineCount(const std::string &text)
{
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

// Filter runs that cannot do what they were asked say why on standard error
// and end with a status that tells input failures (2) from export failures
// (3); no export of a scene that was not read is written.
TEST(Program, FilterRunFailuresAreReportedWithTheirStatus)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string surface = std::string(QX_EXAMPLES_DIR) + "/surface.3s";
    std::string empty = dir / "empty.3s", pov = dir / "out.pov";
    std::string noise = dir / "noise.dxf", emptyOff = dir / "empty.off";
    std::string surfaceOff = std::string(QX_EXAMPLES_DIR) + "/surface.off";
    FILE *f = fopen(empty.c_str(), "w");
    ASSERT_TRUE(f);
    fclose(f);
    f = fopen(noise.c_str(), "wb");
    ASSERT_TRUE(f);
    unsigned seed = 12345;
    for (int i = 0; i < 4096; i++) {
        seed = seed * 1103515245 + 12345;
        fputc(static_cast<int>(seed >> 16), f);
    }
    ASSERT_EQ(fclose(f), 0);
    f = fopen(emptyOff.c_str(), "w");
    ASSERT_TRUE(f);
    fputs("OFF\n0 0 0\n", f);
    ASSERT_EQ(fclose(f), 0);
    struct Case {
        std::string args;
        int status;
        std::string message;  // what standard error must hold
    } cases[] = {
        {"-qxfile " + dir / "missing.3s", 2, "No such file or directory"},
        {"-qxfile " + dir.path + " -qxpov " + pov, 2, "is a directory"},
        // Read forever by a reader that does not look first.
        {"-qxfile /dev/zero -qxpov " + pov, 2, "/dev/zero: is not a regular file"},
        {"-qxindxf " + dir / "missing.dxf", 2, "missing.dxf"},
        {"-qxinoff " + surface, 2, "it has no OFF header line"},
        {"-qxfile " + empty + " -qxpov " + pov, 2, "empty.3s holds nothing to draw"},
        // Nothing drawable ends a filter run as an unreadable input does,
        // exports asked for or not.
        {"-qxfile " + empty, 2, "empty.3s holds nothing to draw"},
        {"-qxindxf " + empty, 2, "empty.3s holds nothing to draw"},
        {"-qxindxf " + noise, 2, "noise.dxf holds nothing to draw"},
        {"-qxinoff " + emptyOff, 2, "empty.off holds nothing to draw"},
        // A refused input name is not passed over for the next input option.
        {"-qxfile " + std::string(300, 'a') + " -qxinoff " + surfaceOff + " -qxpov " + pov, 2,
         "no input read: the name given with -qxfile was refused\nQuorvex: " + pov +
             " not written: no input was read\n"},
        {"-qxfile " + surface + " -qxpov /dev/full", 3,
         "/dev/full not written: No space left on device"},
        {"-qxfile " + surface + " -qxwrl " + dir / "no/such/dir.wrl", 3,
         "dir.wrl not written: No such file or directory"},
        // The file is there; the temporary file beside it cannot be.
        {"-qxfile " + surface + " -qxpov /proc/version", 3,
         "/proc/version not written: no temporary file can be made beside it"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        std::string out;
        EXPECT_EQ(runProgram("+qxno " + c.args, &out), c.status);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_FALSE(fileExists(pov));
    }
}

// Requests that give less than asked, without failing: lines or points that
// only tubes and spheres carry, and a texture the exports do not carry, each
// get one line on standard error.
TEST(Program, FilterRunSaysWhatItLeftOut)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string examples = QX_EXAMPLES_DIR;
    std::string pov = dir / "out.pov", dxf = dir / "out.dxf", wrl = dir / "out.wrl";
    std::string out;
    EXPECT_EQ(runProgram("+qxno -qxfile " + examples + "/lines.3s -qxpov " + pov + " -qxdxf " +
                             dxf + " -qxwrl " + wrl,
                         &out),
              0);
    EXPECT_EQ(lineCount(out), 1) << out;
    EXPECT_NE(out.find("lines left out of " + pov + " and " + dxf), std::string::npos) << out;
    EXPECT_NE(out.find("-qxts"), std::string::npos) << out;
    EXPECT_TRUE(fileExists(pov) && fileExists(dxf) && fileExists(wrl));

    EXPECT_EQ(runProgram("+qxno -qxts 0.02 -qxfile " + examples + "/lines.3s -qxpov " + pov, &out),
              0);
    EXPECT_EQ(out, "");

    // Command-line exports are written before the texture is loaded, and a
    // filter run has no window to show it.
    std::vector<unsigned char> pixels(4 * 4 * 3, 90);
    std::string png = dir / "t.png";
    ASSERT_EQ(writeImagePNG(png.c_str(), 4, 4, GL_RGB, pixels.data(), 0, 1.0), 1);
    EXPECT_EQ(
        runProgram("+qxno -qxtex " + png + " -qxfile " + examples + "/surface.3s -qxpov " + pov,
                   &out),
        0);
    EXPECT_EQ(out, "Quorvex: texture " + png +
                       " not used: the exports do not carry it, and a filter run has no window\n");

    EXPECT_EQ(runProgram("+qxno -qxfile " + examples + "/points.3s -qxdxf " + dxf, &out), 0);
    EXPECT_EQ(lineCount(out), 1) << out;
    EXPECT_NE(out.find("points left out of " + dxf), std::string::npos) << out;
    EXPECT_NE(out.find("-qxps"), std::string::npos) << out;
}

// A number option given a value that is not finite gets one line naming the
// option, and its default stays, as for a value that does not parse: the
// export is the one written without the option, and the filter run ends
// with the status of a run not understood.
TEST(Program, NumberOptionsRefuseValuesThatAreNotFinite)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string examples = QX_EXAMPLES_DIR;
    std::string lines = "-qxfile " + examples + "/lines.3s";
    std::string points = "-qxfile " + examples + "/points.3s";
    std::string surface = "-qxfile " + examples + "/surface.3s";
    struct Case {
        std::string option, value;
        std::string rest;    // the rest of the line, without the output option
        std::string output;  // the export's option and file name
        std::string note;    // the line that follows the refusal, if any
    } cases[] = {
        {"qxts", "inf", lines, "-qxpov " + dir / "out.pov",
         "Quorvex: lines left out of " + dir / "out.pov" +
             ": they are written only as tubes (give -qxts)"},
        {"qxts", "nan", lines, "-qxdxf " + dir / "out.dxf",
         "Quorvex: lines left out of " + dir / "out.dxf" +
             ": they are written only as tubes (give -qxts)"},
        {"qxts", "-inf", lines, "-qxwrl " + dir / "out.wrl", ""},
        {"qxps", "inf", points, "-qxdxf " + dir / "out.dxf",
         "Quorvex: points left out of " + dir / "out.dxf" +
             ": they are written only as spheres (give -qxps)"},
        {"qxps", "NaN", points, "-qxwrl " + dir / "out.wrl", ""},
        {"qxps", "1e999", points, "-qx3dm " + dir / "out.3dm", ""},
        {"qxta", "inf", "-qxts 0.02 " + lines, "-qxpov " + dir / "out.pov", ""},
        {"qxta", "nan", "-qxts 0.02 " + lines, "-qxwrl " + dir / "out.wrl", ""},
        {"qxpr", "inf", "-qxrit 5 " + surface, "-qxwrl " + dir / "out.wrl", ""},
        {"qxpr", "-nan", "-qxrit 5 " + surface, "-qxpov " + dir / "out.pov", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option + " " + c.value);
        std::string path = c.output.substr(c.output.find(' ') + 1);
        std::string out;
        ASSERT_EQ(runProgram("+qxno " + c.rest + " " + c.output, &out), 0) << out;
        std::string unasked = readFile(path);
        ASSERT_FALSE(unasked.empty());
        ASSERT_EQ(unlink(path.c_str()), 0);
        std::string expected = "Quorvex: option -" + c.option + ": " + c.value +
                               " is not a finite number: the default stays.\n";
        if (!c.note.empty())
            expected += c.note + "\n";
        EXPECT_EQ(
            runProgram("+qxno -" + c.option + " " + c.value + " " + c.rest + " " + c.output, &out),
            4);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(readFile(path), unasked);
        unlink(path.c_str());
    }
}

// An export's file is known by what the name leads to, however it is
// spelled. Standard output, standard error or another descriptor the
// program was started with is written through as the shell opened it when
// the name leads through the descriptor, or when it appends: appended after
// what the file held, into the same file, never a file put in its place. A
// link is followed and stays a link, a dangling one too; a pipe is written
// in place; a socket, a link loop, a closed descriptor, a pipe that nobody
// reads and a file the program was given to read only end the run with
// status 3 and the cause, the file as it was.
// A file a run writes has the permissions the umask gives a new file, or
// keeps those of the file it replaces: read from the running program, whose
// threads a umask set and set back would race with.
TEST(Program, ExportsHaveThePermissionsTheUmaskGives)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string surface = std::string(QX_EXAMPLES_DIR) + "/surface.3s", dxf = dir / "out.dxf";
    struct Case {
        const char *mask;
        int existing;  // the mode of the file replaced; -1: a new file
        mode_t want;
    } cases[] = {
        {"022", -1, 0644},   {"077", -1, 0600},   {"002", -1, 0664},   {"000", 0604, 0604},
        {"022", 0666, 0666}, {"077", 0644, 0644}, {"002", 0600, 0600},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.mask);
        if (k.existing >= 0) {
            FILE *f = fopen(dxf.c_str(), "w");
            ASSERT_TRUE(f);
            fclose(f);
            ASSERT_EQ(chmod(dxf.c_str(), static_cast<mode_t>(k.existing)), 0);
        }
        std::string out;
        ASSERT_EQ(runCommand(std::string("umask ") + k.mask + "; exec " + QX_PROGRAM +
                                 " +qxno -qxfile " + surface + " -qxdxf " + dxf,
                             &out),
                  0)
            << out;
        struct stat st;
        ASSERT_EQ(stat(dxf.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, k.want);
        EXPECT_GT(st.st_size, 1000);
        unlink(dxf.c_str());
    }
}

// Who may use a file, as the system tells it: its mode, owner and group,
// and its ACL (getfacl's entries, one line).
static std::string accessOf(const std::string &path)
{
    std::string text;
    runCommand("stat -c '%a %u:%g' '" + path + "' | tr '\\n' ' ' && getfacl -cpn '" + path +
                   "' | grep . | paste -sd,",
               &text);
    return text.substr(0, text.find_last_not_of('\n') + 1);
}

// Whether the tests that hand files to other users and groups can run:
// empty, or why not.
static std::string usersAndACLsMissing()
{
    if (geteuid() != 0)
        return "needs root, to give files to other users and groups";
    if (runCommand("command -v setpriv && command -v setfacl && command -v getfacl") != 0)
        return "setpriv, setfacl or getfacl is missing (packages util-linux, acl)";
    return "";
}

// The command that runs the program as another user (setpriv's options,
// starting "--reuid N", or none for root); a copy of the display's
// authority goes with it, readable by that user alone.
static std::string asUser(const std::string &dir, const std::string &setpriv)
{
    if (setpriv.empty())
        return QX_PROGRAM;
    const char *authority = getenv("XAUTHORITY");
    std::string env;
    if (authority && authority[0]) {
        std::string uid = setpriv.substr(8, setpriv.find(' ', 8) - 8);
        std::string copy = "'" + dir + "/xauth'";
        runCommand("install -m 600 -o " + uid + " '" + std::string(authority) + "' " + copy);
        env = " env XAUTHORITY=" + copy;
    }
    return "setpriv " + setpriv + env + " " + QX_PROGRAM;
}

// A file a run replaces keeps who may use it: its group (its owner too, as
// root), its ACL or none where it had none, and its mode. Where the writer
// may not give it its group, its group gets nothing: the access is never
// handed to another group. A file the user may not write is not replaced,
// as opening it for writing refuses it: status 3 with the system's cause.
TEST(Program, ReplacedFilesKeepWhoMayUseThem)
{
    std::string missing = usersAndACLsMissing();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    // Other users reach the folder and the scene.
    ASSERT_EQ(chmod(testScratchDir().c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    std::string scene = dir / "surface.3s";
    ASSERT_EQ(runCommand("cp '" + std::string(QX_EXAMPLES_DIR) + "/surface.3s' '" + scene + "'"),
              0);
    const std::string member = "--reuid 1000 --regid 1000 --groups 4321";
    if (runCommand("setpriv " + member + " test -r '" + scene + "' -a -x " + QX_PROGRAM) != 0)
        GTEST_SKIP() << "another user cannot reach the scratch folder or the program here";
    struct Case {
        const char *name;
        std::string setUp;    // run in the folder $D on the file $F (made by root, 0644)
        std::string setpriv;  // the user the program runs as; empty: root
        int status;
        std::string want;  // accessOf the file afterwards
    } cases[] = {
        {"its group kept", "chgrp 4321 $F && chmod 640 $F", "", 0,
         "640 0:4321 user::rw-,group::r--,other::---"},
        {"its owner too, as root", "chown 1001:4321 $F && chmod 640 $F", "", 0,
         "640 1001:4321 user::rw-,group::r--,other::---"},
        {"its ACL kept", "chown 1001:4321 $F && chmod 640 $F && setfacl -m u:1234:rw,g::- $F", "",
         0, "660 1001:4321 user::rw-,user:1234:rw-,group::---,mask::rw-,other::---"},
        {"no ACL where it had none, in a folder with a default ACL",
         "setfacl -d -m u:1234:rw $D && chmod 640 $F", "", 0,
         "640 0:0 user::rw-,group::r--,other::---"},
        {"a colleague's file in a shared folder",
         "chgrp 4321 $D && chmod 775 $D && chown 1001:4321 $F && chmod 660 $F", member, 0,
         "660 1000:4321 user::rw-,group::rw-,other::---"},
        {"a group the writer is not in", "chmod 777 $D && chown 1001:4322 $F && chmod 666 $F",
         member, 0, "606 1000:1000 user::rw-,group::---,other::rw-"},
        {"a write-protected file of the user's", "chown 1000:1000 $D $F && chmod 444 $F",
         "--reuid 1000 --regid 1000 --clear-groups", 3,
         "444 1000:1000 user::r--,group::r--,other::r--"},
        {"a write-protected file, as root", "chmod 444 $F", "", 0,
         "444 0:0 user::r--,group::r--,other::r--"},
    };
    int round = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        std::string folder = dir / ("d" + std::to_string(round++)), file = folder + "/f.dxf";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        FILE *f = fopen(file.c_str(), "w");
        ASSERT_TRUE(f);
        fputs("old\n", f);
        fclose(f);
        ASSERT_EQ(chmod(file.c_str(), 0644), 0);
        ASSERT_EQ(runCommand("D='" + folder + "' F='" + file + "'; " + k.setUp), 0);
        std::string out;
        EXPECT_EQ(
            runCommand(asUser(dir.path, k.setpriv) + " +qxno -qxfile " + scene + " -qxdxf " + file,
                       &out),
            k.status);
        EXPECT_EQ(out, k.status ? "Quorvex: " + file + " not written: Permission denied\n" : "");
        EXPECT_EQ(accessOf(file), k.want);
        if (k.status) {
            EXPECT_EQ(readFile(file), "old\n");
        } else {
            EXPECT_GT(readFile(file).size(), 1000u);
        }
        EXPECT_EQ(runCommand("ls -A '" + folder + "'", &out), 0);
        EXPECT_EQ(out, "f.dxf\n");
    }
}

// A new file is made as the system makes one (as touch makes it): the umask,
// a folder's default ACL and a setgid folder's group decide.
TEST(Program, NewFilesAreMadeAsTheSystemMakesThem)
{
    std::string missing = usersAndACLsMissing();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string surface = std::string(QX_EXAMPLES_DIR) + "/surface.3s";
    struct Case {
        const char *name;
        std::string setUp;  // run on the folder $D
    } cases[] = {
        {"a plain folder", "true"},
        {"a setgid folder", "chgrp 4321 $D && chmod 2775 $D"},
        {"a default ACL", "setfacl -d -m u:1234:rw,g::r,o::- $D"},
        {"a default ACL with a mask, setgid", "chgrp 4321 $D && chmod 2775 $D && "
                                              "setfacl -d -m u::rw,u:1234:r,g::rw,m::r,o::r $D"},
    };
    int round = 0;
    for (const Case &k : cases) {
        for (const char *mask : {"022", "077", "002"}) {
            SCOPED_TRACE(std::string(k.name) + ", umask " + mask);
            std::string folder = dir / ("d" + std::to_string(round++));
            ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
            ASSERT_EQ(runCommand("D='" + folder + "'; " + k.setUp), 0);
            std::string out;
            EXPECT_EQ(runCommand("cd '" + folder + "' && umask " + mask + " && " + QX_PROGRAM +
                                     " +qxno -qxfile " + surface +
                                     " -qxdxf written.dxf && touch made",
                                 &out),
                      0)
                << out;
            EXPECT_EQ(out, "");
            EXPECT_EQ(accessOf(folder + "/written.dxf"), accessOf(folder + "/made"));
        }
    }
}

// A FAT disk through FUSE (a USB stick) keeps no modes and refuses every
// change of one: exports there are made and replaced all the same, as on
// any disk, and nothing is left beside them.
TEST(Program, ExportsAreWrittenOnADiskThatRefusesModes)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string why, fat = mountFatDisk(dir.path, &why);
    if (fat.empty())
        GTEST_SKIP() << why;
    std::string surface = std::string(QX_EXAMPLES_DIR) + "/surface.3s", out;
    ASSERT_EQ(runProgram("+qxno -qxfile " + surface + " -qxdxf " + dir / "disk.dxf", &out), 0)
        << out;
    for (const char *round : {"new", "replaced"}) {
        SCOPED_TRACE(round);
        EXPECT_EQ(runProgram("+qxno -qxfile " + surface + " -qxdxf " + fat + "/out.dxf", &out), 0);
        EXPECT_EQ(out, "");
        EXPECT_TRUE(readFile(fat + "/out.dxf") == readFile(dir / "disk.dxf"));
        EXPECT_EQ(runCommand("ls -A '" + fat + "'", &out), 0);
        EXPECT_EQ(out, "out.dxf\n");
    }
    unmountFatDisk(fat);
}

TEST(Program, ExportsGoWhereTheNameLeads)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string surface = std::string(QX_EXAMPLES_DIR) + "/surface.3s";
    std::string plain = dir / "plain.dxf", target = dir / "target.dxf";
    std::string out;
    ASSERT_EQ(runProgram("+qxno -qxfile " + surface + " -qxdxf " + plain, &out), 0) << out;
    std::string dxf = readFile(plain);
    // More than a pipe holds, so that a pipe nobody reads fails the export.
    ASSERT_GT(dxf.size(), 2 * 65536u);
    ASSERT_EQ(symlink("/dev/stdout", (dir / "tostdout").c_str()), 0);
    ASSERT_EQ(symlink("target.dxf", (dir / "totarget").c_str()), 0);
    ASSERT_EQ(symlink("made.dxf", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(symlink("loop", (dir / "loop").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", (dir / "sock").c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    close(sock);
    // The kind of each name: links stay links, the pipe a pipe.
    auto kinds = [&] {
        std::string k;
        for (const char *name : {"tostdout", "totarget", "dangling", "loop", "fifo", "sock"}) {
            struct stat st;
            k += lstat((dir / name).c_str(), &st) == 0 ? std::to_string(st.st_mode & S_IFMT) : "-";
            k += " ";
        }
        return k;
    };
    const std::string kindsBefore = kinds();

    // From the scratch folder up to the root, however deep it lies.
    std::string up;
    for (char ch : dir.path)
        up += ch == '/' ? "../" : "";

    // Appended, written whole into the same file, replaced by a new file, untouched.
    enum Want { APPENDED, WHOLE, REPLACED, UNCHANGED };
    struct Case {
        std::string command;  // Q stands for the program exporting to the name after it
        int status;
        std::string message;  // what standard error holds; empty for nothing
        const char *file;     // what then holds the export
        Want want;
    } cases[] = {
        {"Q /dev/stdout >> target.dxf", 0, "", "target.dxf", APPENDED},
        {"Q /dev/stdout > target.dxf", 0, "", "target.dxf", WHOLE},
        {"Q /dev/fd/1 >> target.dxf", 0, "", "target.dxf", APPENDED},
        {"Q /proc/self/fd/4 4>> target.dxf", 0, "", "target.dxf", APPENDED},
        {"Q /dev/./stdout >> target.dxf", 0, "", "target.dxf", APPENDED},
        {"Q //dev/stdout >> target.dxf", 0, "", "target.dxf", APPENDED},
        {"Q /proc/thread-self/fd/1 >> target.dxf", 0, "", "target.dxf", APPENDED},
        {"Q " + up + "dev/stdout >> target.dxf", 0, "", "target.dxf", APPENDED},
        {"Q tostdout >> target.dxf", 0, "", "target.dxf", APPENDED},
        {"Q /dev/stderr 2>> target.dxf", 0, "", "target.dxf", APPENDED},
        {"Q /dev/fd/./4 4>> target.dxf", 0, "", "target.dxf", APPENDED},
        {"Q target.dxf >> target.dxf", 0, "", "target.dxf", APPENDED},
        {"Q totarget", 0, "", "target.dxf", REPLACED},
        {"Q dangling", 0, "", "made.dxf", WHOLE},
        // The shell holds a reader from before the program opens the pipe
        // until it is done (and so lets the reader go should the writer
        // never come).
        {"exec 3<> fifo; cat fifo > made.dxf 3>&- & Q fifo 3>&-; s=$?; exec 3>&-; wait; exit $s", 0,
         "", "made.dxf", WHOLE},
        {"timeout 60 Q fifo", 3, "fifo not written: no program reads the pipe", "target.dxf",
         UNCHANGED},
        {"Q sock", 3, "sock not written: it is a socket", "target.dxf", UNCHANGED},
        {"Q loop", 3, "loop not written: Too many levels of symbolic links", "target.dxf",
         UNCHANGED},
        // A closed descriptor is a failure, never a file made under its name.
        {"Q /dev/fd/9 9>&-", 3, "/dev/fd/9 not written: Bad file descriptor", "target.dxf",
         UNCHANGED},
        {"Q /dev/fd/./9 9>&-", 3, "/dev/fd/./9 not written: Bad file descriptor", "target.dxf",
         UNCHANGED},
        {"Q /dev/stdin < target.dxf", 3, "/dev/stdin not written: the program was given it to read",
         "target.dxf", UNCHANGED},
        {"{ Q /dev/stdout; echo $? > status; } | head -c 10 > /dev/null; exit $(cat status)", 3,
         "/dev/stdout not written: Broken pipe", "target.dxf", UNCHANGED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        FILE *f = fopen(target.c_str(), "w");
        ASSERT_TRUE(f);
        fputs("what was there\n", f);
        ASSERT_EQ(fclose(f), 0);
        unlink((dir / "made.dxf").c_str());
        struct stat before, after;
        ASSERT_EQ(stat(target.c_str(), &before), 0);
        std::string command = c.command;
        size_t q = command.find("Q ");
        command.replace(q, 1, std::string(QX_PROGRAM) + " +qxno -qxfile " + surface + " -qxdxf");
        EXPECT_EQ(runCommand("cd " + dir.path + " && (" + command + ")", &out), c.status);
        if (c.message.empty()) {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_NE(out.find("Quorvex: " + c.message), std::string::npos) << out;
        }
        std::string got = readFile(dir / c.file);
        std::string want = c.want == APPENDED    ? "what was there\n" + dxf
                           : c.want == UNCHANGED ? "what was there\n"
                                                 : dxf;
        // (Compared whole, not as text: a diff of two such files takes minutes.)
        EXPECT_TRUE(got == want) << got.size() << " bytes, not " << want.size() << ", begin "
                                 << got.substr(0, 20);
        // Written through the descriptor, or left alone: the same file.
        ASSERT_EQ(stat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino == before.st_ino, c.want != REPLACED);
        EXPECT_EQ(kinds(), kindsBefore);
    }
}

// What a folder holds, for telling that a run changed nothing in it: each
// name with its link target, or its inode and bytes.
static std::string folderState(const std::string &dir)
{
    std::string listing;
    runCommand("cd '" + dir + "' && ls -A", &listing);
    std::string state;
    size_t start = 0;
    for (size_t end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string name = listing.substr(start, end - start), path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        char target[512] = "";
        if (S_ISLNK(st.st_mode) && readlink(path.c_str(), target, sizeof target - 1) < 0)
            target[0] = '?';
        state += name + (S_ISLNK(st.st_mode) ? std::string(" -> ") + target
                                             : " " + std::to_string(st.st_ino) + ": " +
                                                   (S_ISREG(st.st_mode) ? readFile(path) : ""));
        state += "\n";
    }
    return state;
}

// A run never writes over a file it reads (its 3Script input, the texture it
// loads after the exports) nor writes one file twice, however the names are
// spelled: it ends with status 3 and a message naming the file, before
// anything is written. Exports that share one stream all go down it, in
// order, and a sound run writes all its files.
TEST(Program, ExportsNeverWriteOverTheRunsInputsNorOneFileTwice)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string surface = std::string(QX_EXAMPLES_DIR) + "/surface.3s";
    ASSERT_EQ(runCommand("cp '" + surface + "' '" + dir / "scene.3s" + "'", nullptr), 0);
    std::vector<unsigned char> pixels(4 * 4 * 3, 90);
    ASSERT_EQ(writeImagePNG((dir / "tex.png").c_str(), 4, 4, GL_RGB, pixels.data(), 0, 1.0), 1);
    ASSERT_EQ(symlink("scene.3s", (dir / "alias.pov").c_str()), 0);
    ASSERT_EQ(link((dir / "scene.3s").c_str(), (dir / "hard.wrl").c_str()), 0);
    ASSERT_EQ(symlink("fresh.out", (dir / "dangling.dxf").c_str()), 0);
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    const std::string before = folderState(dir.path);

    struct Case {
        std::string args;  // after -qxfile scene.3s
        std::string file;  // the file the message names
    } refused[] = {
        {"-qxpov scene.3s", "scene.3s"},
        {"-qxdxf alias.pov", "alias.pov"},
        {"-qxwrl hard.wrl", "hard.wrl"},
        {"-qxpov ok.pov -qx3dm ./scene.3s", "./scene.3s"},
        {"-qxpov sub/../scene.3s", "sub/../scene.3s"},
        {"-qxpov " + dir / "scene.3s", dir / "scene.3s"},
        {"-qxwrl tex.png -qxtex tex.png", "tex.png"},
        {"-qxdxf ok.dxf -qxpov ./sub/../tex.png -qxtex tex.png", "./sub/../tex.png"},
        {"-qxpov same.out -qxdxf same.out", "same.out"},
        {"-qxpov sub/../same2.out -qxwrl same2.out", "sub/../same2.out"},
        {"-qxpov same3.out -qx3dm ./same3.out", "./same3.out"},
        {"-qxdxf fresh.out -qxwrl dangling.dxf", "dangling.dxf"},
        {"-qxdxf /dev/fd/4 -qxpov out.pov 4> out.pov", "out.pov"},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.args);
        std::string out;
        EXPECT_EQ(
            runCommand("cd " + dir.path + " && " + QX_PROGRAM + " +qxno -qxfile scene.3s " + c.args,
                       &out),
            3);
        EXPECT_EQ(out.rfind("Quorvex: no export written: ", 0), 0u) << out;
        EXPECT_NE(out.find(" " + c.file + " "), std::string::npos) << out;
        // The shell made out.pov for one case before the run began.
        unlink((dir / "out.pov").c_str());
        EXPECT_EQ(folderState(dir.path), before);
    }

    std::string out;
    ASSERT_EQ(runCommand("cd " + dir.path + " && " + QX_PROGRAM +
                             " +qxno -qxfile scene.3s -qxpov a.pov -qxdxf a.dxf -qx3dm a.3dm "
                             "-qxwrl a.wrl",
                         &out),
              0)
        << out;
    for (const char *name : {"a.pov", "a.dxf", "a.3dm", "a.wrl"})
        EXPECT_FALSE(readFile(dir / name).empty()) << name;
    // Two exports down one stream both go down it, appended where the shell
    // appends, the POV-Ray file first.
    const std::string both =
        std::string(QX_PROGRAM) + " +qxno -qxfile scene.3s -qxdxf /dev/stdout -qxpov /dev/fd/1";
    ASSERT_EQ(runCommand("cd " + dir.path + " && " + both + " > whole", &out), 0) << out;
    ASSERT_EQ(runCommand("cd " + dir.path + " && echo earlier > f && " + both + " >> f", &out), 0)
        << out;
    EXPECT_EQ(out, "");
    std::string whole = readFile(dir / "whole"), dxf = readFile(dir / "a.dxf");
    EXPECT_EQ(whole.rfind("//*****", 0), 0u);
    ASSERT_GT(whole.size(), dxf.size());
    EXPECT_TRUE(whole.compare(whole.size() - dxf.size(), dxf.size(), dxf) == 0);
    EXPECT_TRUE(readFile(dir / "f") == "earlier\n" + whole);
    // A plain name of the file the shell appends to goes down the same stream.
    const std::string plain =
        std::string(QX_PROGRAM) + " +qxno -qxfile scene.3s -qxdxf /dev/stdout -qxpov g";
    ASSERT_EQ(runCommand("cd " + dir.path + " && echo earlier > g && " + plain + " >> g", &out), 0)
        << out;
    EXPECT_EQ(out, "");
    std::string g = readFile(dir / "g");
    EXPECT_EQ(g.rfind("earlier\n//*****", 0), 0u);
    ASSERT_GT(g.size(), dxf.size());
    EXPECT_TRUE(g.compare(g.size() - dxf.size(), dxf.size(), dxf) == 0);
    EXPECT_TRUE(readFile(dir / "scene.3s") == readFile(surface));
}

// Every export to a named pipe that nobody reads ends at once with status 3
// and says why, instead of waiting for a reader for ever; nothing is made in
// the pipe's place.
TEST(Program, ExportsToAPipeNobodyReadsEndAtOnce)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string surface = std::string(QX_EXAMPLES_DIR) + "/surface.3s";
    std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (const char *option : {"-qxpov", "-qxdxf", "-qxwrl", "-qx3dm"}) {
        SCOPED_TRACE(option);
        std::string out;
        // (Bounded, so that a program that waits fails here instead.)
        EXPECT_EQ(runCommand("timeout 60 " + std::string(QX_PROGRAM) + " +qxno -qxfile " + surface +
                                 " " + option + " " + fifo,
                             &out),
                  3);
        EXPECT_EQ(out, "Quorvex: " + fifo + " not written: no program reads the pipe\n");
        struct stat st;
        EXPECT_TRUE(lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    }
}

// A file the shell holds open for the program on a descriptor that does not
// append is, under its plain name, replaced as any file is: an older, longer
// file leaves nothing of its own behind, and the export is byte for byte the
// one written into a fresh folder. One the shell appends to is appended to.
TEST(Program, HeldFilesAreReplacedWhole)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string surface = std::string(QX_EXAMPLES_DIR) + "/surface.3s";
    std::string heldDir = dir / "held", freshDir = dir / "fresh";
    for (const std::string &d : {heldDir, freshDir}) {
        ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
        ASSERT_EQ(symlink("b.pov", (d + "/alias.pov").c_str()), 0);
    }
    struct Case {
        std::string name, redirection;
        bool appended;
    } cases[] = {
        // Held to read and write, or to write from the start.
        {"b.pov", "3<> b.pov", false},
        {"b.pov", "4> b.pov", false},
        {"b.pov", "5<> b.pov", false},
        // The same file by another name.
        {"./b.pov", "3<> b.pov", false},
        {"alias.pov", "3<> b.pov", false},
        // Appended to by the shell.
        {"b.pov", "3>> b.pov", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name + " " + c.redirection);
        std::string out;
        unlink((freshDir + "/b.pov").c_str());
        ASSERT_EQ(runCommand("cd " + freshDir + " && " + QX_PROGRAM + " +qxno -qxfile " + surface +
                                 " -qxpov " + c.name,
                             &out),
                  0)
            << out;
        std::string pov = readFile(freshDir + "/b.pov");
        ASSERT_GT(pov.size(), 1000u);
        const std::string older(pov.size() * 2, 'o');
        FILE *f = fopen((heldDir + "/b.pov").c_str(), "w");
        ASSERT_TRUE(f);
        fputs(older.c_str(), f);
        ASSERT_EQ(fclose(f), 0);
        EXPECT_EQ(runCommand("cd " + heldDir + " && " + QX_PROGRAM + " +qxno -qxfile " + surface +
                                 " -qxpov " + c.name + " " + c.redirection,
                             &out),
                  0);
        EXPECT_EQ(out, "");
        std::string got = readFile(heldDir + "/b.pov");
        std::string want = c.appended ? older + pov : pov;
        // (Compared whole, not as text: a diff of two such files is long.)
        EXPECT_TRUE(got == want) << got.size() << " bytes, not " << want.size();
    }
}

// A temporary file whose lock is held belongs to a writer that still runs,
// whatever its process id says (a writer in another PID namespace sharing
// the folder has an id that means nothing here): the next writer of the
// same target leaves it alone. One whose lock nobody holds is removed,
// whether a process of its id runs here or not.
TEST(Program, TemporaryFilesOfLiveWritersAreLeftAlone)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string surface = std::string(QX_EXAMPLES_DIR) + "/surface.3s";
    // Above any process id the system gives; and one that always runs.
    std::string gone = std::to_string(INT_MAX - 1);
    struct Case {
        std::string name;
        bool locked;
    } cases[] = {
        {".scene.pov." + gone + "-0.tmp", true},
        {".scene.pov." + gone + "-1.tmp", false},
        {".scene.pov.1-0.tmp", false},
        {".scene.pov.1-1.tmp", true},
    };
    std::vector<int> locks;
    for (const Case &c : cases) {
        std::string path = dir / c.name;
        FILE *f = fopen(path.c_str(), "w");
        ASSERT_TRUE(f);
        fputs("being written\n", f);
        ASSERT_EQ(fclose(f), 0);
        if (c.locked) {
            int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(flock(fd, LOCK_EX), 0);
            locks.push_back(fd);
        }
    }
    std::string out;
    EXPECT_EQ(runProgram("+qxno -qxfile " + surface + " -qxpov " + (dir / "scene.pov"), &out), 0)
        << out;
    EXPECT_GT(readFile(dir / "scene.pov").size(), 1000u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readFile(dir / c.name), c.locked ? "being written\n" : "");
        EXPECT_EQ(fileExists(dir / c.name), c.locked);
    }
    for (int fd : locks)
        close(fd);
}

// The normals a filter run exports are those its load gave, brought up to
// date by the reduction: a vertex the reduction takes out of every triangle
// keeps the normal of the load.
TEST(Program, FilterRunReductionKeepsTheNormalsOfTheLoad)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    // A flat square of four triangles around its centre.
    std::string script = dir / "square.3s", wrl = dir / "square.wrl";
    FILE *f = fopen(script.c_str(), "w");
    ASSERT_TRUE(f);
    const char *corner[4] = {"0 0 0", "1 0 0", "1 1 0", "0 1 0"};
    for (int k = 0; k < 4; k++)
        fprintf(f, "polygon\n0.5 0.5 0\n%s\n%s\n", corner[k], corner[(k + 1) % 4]);
    ASSERT_EQ(fclose(f), 0);
    std::string out;
    ASSERT_EQ(
        runProgram("+qxno +qxs -qxpr 0.01 -qxrit 5 -qxfile " + script + " -qxwrl " + wrl, &out), 0)
        << out;
    std::vector<double> normals = vrmlList(wrl, "vector [");
    ASSERT_EQ(normals.size(), 15u);
    for (size_t i = 0; i < normals.size(); i++)
        EXPECT_EQ(normals[i], i % 3 == 2 ? 1 : 0) << i;
    // Two triangles are left.
    std::vector<double> faces = vrmlList(wrl, "coordIndex [");
    EXPECT_EQ(faces.size(), 8u);
}

// A filter run with an argument it did not understand (no option, an option
// without its value, a value refused) does what it understood and ends with
// status 4. An input not read (2) or an export not written (3) says more and
// wins. The toolkit's options and the options' values are understood.
TEST(Program, FilterRunNotUnderstoodEndsWithFour)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    const char *display = getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    std::string surface = std::string(QX_EXAMPLES_DIR) + "/surface.3s";
    std::string pov = dir / "out.pov", empty = dir / "empty.3s";
    FILE *f = fopen(empty.c_str(), "w");
    ASSERT_TRUE(f);
    ASSERT_EQ(fclose(f), 0);
    const std::string noOption = " ignored: it is no option (-help lists them).\n";
    struct Case {
        std::string args;
        int status;
        std::string said;  // the whole of standard error, or with a '*' what it begins with
        bool written;      // whether out.pov is written
    } cases[] = {
        {"-qxfile " + surface + " -qxpvo " + pov, 4,
         "Quorvex: argument -qxpvo" + noOption + "Quorvex: argument " + pov + noOption, false},
        {"-qxfiel " + surface, 4,
         "Quorvex: argument -qxfiel" + noOption + "Quorvex: argument " + surface + noOption, false},
        {"-qxfile " + surface + " -qxpov", 4,
         "Quorvex: option -qxpov ignored: no value after it.\n", false},
        {"-qxfile " + surface + " -qxts abc -qxpov " + pov, 4,
         "Quorvex: option -qxts: abc is not a number: the default stays.\n", true},
        {"-qxrit 99999999999 -qxfile " + surface + " -qxpov " + pov, 4,
         "Quorvex: option -qxrit: 99999999999 is out of range.\n", true},
        {"-qxfile " + surface + " -qxdxf " + std::string(300, 'd') + " -qxpov " + pov, 4,
         "*Quorvex: option -qxdxf: value longer than 255 characters refused.\n", true},
        {"-qxfile " + surface + " -qxpov ''", 4,
         "Quorvex: option -qxpov ignored: its value is empty.\n", false},
        {"-qxfile '' -qxpov " + pov, 3,
         "Quorvex: option -qxfile ignored: its value is empty.\nQuorvex: " + pov +
             " not written: exports are made only from a 3Script input (-qxfile)\n",
         false},
        {"-qxfile " + surface + " -qxpov " + pov, 0, "", true},
        {std::string("-display ") + display + " -geometry 300x300 -sync -iconic -qxfile " +
             surface + " -qxtxm +qxw -qxts 0.1 -qxpov " + pov,
         0, "", true},
        {"-qxfile " + dir / "missing.3s" + " -qxfiel", 2,
         "Quorvex: argument -qxfiel" + noOption + "Quorvex: cannot read " + dir / "missing.3s" +
             ": No such file or directory\n",
         false},
        {"-qxfile " + empty + " -qxpvo " + pov, 2, "*Quorvex: argument -qxpvo" + noOption, false},
        {"-qxbogus -qxfile " + surface + " -qxpov /dev/full", 3,
         "*Quorvex: argument -qxbogus" + noOption, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        std::string out;
        EXPECT_EQ(runProgram("+qxno " + c.args, &out), c.status);
        if (!c.said.empty() && c.said[0] == '*')
            EXPECT_EQ(out.rfind(c.said.substr(1), 0), 0u) << out;
        else
            EXPECT_EQ(out, c.said);
        EXPECT_EQ(fileExists(pov), c.written);
        unlink(pov.c_str());
    }
}

// A filter run that drops something it was asked for names each export or
// argument dropped in one line, and does not end with 0: status 3 when an
// export is not written (it is made only from a 3Script input), 4 when an
// argument is dropped (an option given again, where the first counts; an
// input beyond the one read, by priority 3Script, DXF, OFF). An input not
// read (2) and an export not written (3) say more and win over 4. What such
// a run writes is byte for byte what the run without the dropped arguments
// writes; a sound run, a negative tube size included (a tube of that signed
// radius), says nothing and ends with 0.
TEST(Program, FilterRunThatDropsWhatItWasAskedForSaysSo)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string examples = QX_EXAMPLES_DIR;
    std::string surface = examples + "/surface.3s", lines = examples + "/lines.3s";
    std::string cube = examples + "/cube.dxf", off = examples + "/surface.off";
    const std::string notMade =
        " not written: exports are made only from a 3Script input (-qxfile)";
    auto onlyFirst = [](const std::string &option) {
        return " ignored: only the first " + option + " counts.";
    };
    auto oneInput = [](const std::string &read) {
        return " ignored: a run reads one input, the " + read + " one";
    };
    struct Case {
        std::string args;  // after +qxno, in the scratch folder
        int status;
        std::vector<std::string> lines;  // standard error, whole lines
        std::string sound;  // the run without what is dropped, whose a.pov this run writes;
                            // empty: no file is written
    } cases[] = {
        {"-qxpov a.pov", 3, {"Quorvex: a.pov" + notMade}, ""},
        {"-qxinoff " + off + " -qxpov a.pov", 3, {"Quorvex: a.pov" + notMade}, ""},
        {"-qxindxf " + cube + " -qxpov a.pov -qxdxf b.dxf",
         3,
         {"Quorvex: a.pov" + notMade, "Quorvex: b.dxf" + notMade},
         ""},
        {"-qxfile " + surface + " -qxpov a.pov -qxpov b.pov",
         4,
         {"Quorvex: option -qxpov b.pov" + onlyFirst("-qxpov")},
         "-qxfile " + surface + " -qxpov a.pov"},
        {"-qxfile " + surface + " -qxfile " + lines + " -qxpov a.pov",
         4,
         {"Quorvex: option -qxfile " + lines + onlyFirst("-qxfile")},
         "-qxfile " + surface + " -qxpov a.pov"},
        {"-qxfile " + surface + " -qxindxf " + cube + " -qxpov a.pov",
         4,
         {"Quorvex: option -qxindxf " + cube + oneInput("-qxfile")},
         "-qxfile " + surface + " -qxpov a.pov"},
        // By priority, wherever they stand on the line.
        {"-qxindxf " + cube + " -qxfile " + surface + " -qxpov a.pov",
         4,
         {"Quorvex: option -qxindxf " + cube + oneInput("-qxfile")},
         "-qxfile " + surface + " -qxpov a.pov"},
        {"-qxinoff " + off + " -qxindxf " + cube,
         4,
         {"Quorvex: option -qxinoff " + off + oneInput("-qxindxf")},
         ""},
        {"+qxs -qxs -qxfile " + surface + " -qxpov a.pov",
         4,
         {"Quorvex: option -qxs ignored: only the first +qxs or -qxs counts."},
         "+qxs -qxfile " + surface + " -qxpov a.pov"},
        {"-qxts 0.02 -qxfile " + lines + " -qxts 0.5 -qxpov a.pov",
         4,
         {"Quorvex: option -qxts 0.5" + onlyFirst("-qxts")},
         "-qxts 0.02 -qxfile " + lines + " -qxpov a.pov"},
        // What says more wins.
        {"-qxfile missing.3s -qxfile " + surface + " -qxpov a.pov",
         2,
         {"Quorvex: option -qxfile " + surface + onlyFirst("-qxfile"),
          "Quorvex: cannot read missing.3s: No such file or directory",
          "Quorvex: a.pov not written: no input was read"},
         ""},
        {"-qxinoff " + off + " -qxpov a.pov -qxpov b.pov",
         3,
         {"Quorvex: option -qxpov b.pov" + onlyFirst("-qxpov"), "Quorvex: a.pov" + notMade},
         ""},
        // Sound runs.
        {"-qxfile " + surface + " -qxpov a.pov", 0, {}, "-qxfile " + surface + " -qxpov a.pov"},
        {"-qxts -0.02 -qxfile " + lines + " -qxpov a.pov",
         0,
         {},
         "-qxts -0.02 -qxfile " + lines + " -qxpov a.pov"},
    };
    auto run = [&](const std::string &args, std::string *out) {
        return runCommand("cd " + dir.path + " && " + QX_PROGRAM + " +qxno " + args, out);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        std::string out, sound;
        if (!c.sound.empty()) {
            ASSERT_EQ(run(c.sound, &out), 0) << out;
            ASSERT_EQ(out, "");
            sound = readFile(dir / "a.pov");
            ASSERT_GT(sound.size(), 1000u);
            ASSERT_EQ(unlink((dir / "a.pov").c_str()), 0);
        }
        std::string said;
        for (const std::string &line : c.lines)
            said += line + "\n";
        EXPECT_EQ(run(c.args, &out), c.status);
        EXPECT_EQ(out, said);
        EXPECT_EQ(fileExists(dir / "a.pov"), !c.sound.empty());
        // (Compared whole, not as text: a diff of two such files is long.)
        EXPECT_TRUE(readFile(dir / "a.pov") == sound);
        EXPECT_FALSE(fileExists(dir / "b.pov"));
        EXPECT_FALSE(fileExists(dir / "b.dxf"));
        unlink((dir / "a.pov").c_str());
    }
}

// A DXF or OFF file given with -qxfile holds nothing to draw as 3Script: the
// message says so and names the option that reads it; the status is that of
// an input with nothing to draw. A 3Script that only begins like one of them
// is read as it is. An OFF file given with -qxindxf, or a DXF file with
// -qxinoff, is named to its option likewise.
TEST(Program, DXFOrOFFFileGivenToAnotherReaderNamesTheRightOption)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string examples = QX_EXAMPLES_DIR;
    std::string own = dir / "own.dxf", out;
    ASSERT_EQ(runProgram("+qxno -qxfile " + examples + "/surface.3s -qxdxf " + own, &out), 0)
        << out;
    auto write = [&](const char *name, const std::string &text) {
        FILE *f = fopen((dir / name).c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(text.data(), 1, text.size(), f);
        ASSERT_EQ(fclose(f), 0);
    };
    write("crlf.dxf", "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n");
    write("comment.off", "# by hand\n\nOFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
    write("coff.off", "COFF\n0 0 0\n");
    write("drawn.3s", "0\nSECTION\npolygon\n0 0 0\n1 0 0\n0 1 0\n");
    write("plain.3s", "nothing here\n");
    write("comment.3s", "% the lights OFF\nboundingbox\n0 0 0\n1 1 1\n");
    const std::string dxf = " holds nothing to draw as 3Script: it looks like a DXF file (give it "
                            "with -qxindxf)\n",
                      off = " holds nothing to draw as 3Script: it looks like an OFF file (give "
                            "it with -qxinoff)\n";
    struct Case {
        std::string file;
        int status;
        std::string said;  // after "Quorvex: " and the file's name
    } cases[] = {
        {examples + "/cube.dxf", 2, dxf},
        {own, 2, dxf},
        {dir / "crlf.dxf", 2, dxf},
        {examples + "/surface.off", 2, off},
        {dir / "comment.off", 2, off},
        {dir / "coff.off", 2, off},
        {dir / "plain.3s", 2, " holds nothing to draw\n"},
        {dir / "comment.3s", 2, " holds nothing to draw\n"},
        {dir / "drawn.3s", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(runProgram("+qxno -qxfile " + c.file, &out), c.status);
        EXPECT_EQ(out, c.said.empty() ? "" : "Quorvex: " + c.file + c.said);
    }

    const std::string asDXF = " holds nothing to draw as DXF: it looks like an OFF file (give it "
                              "with -qxinoff)\n",
                      asOFF = ": it has no OFF header line; it looks like a DXF file (give it "
                              "with -qxindxf)\n";
    struct Other {
        std::string option, file, said;  // the whole of standard error
    } others[] = {
        {"-qxindxf", examples + "/surface.off", "Quorvex: " + examples + "/surface.off" + asDXF},
        {"-qxindxf", dir / "comment.off", "Quorvex: " + dir / "comment.off" + asDXF},
        {"-qxindxf", dir / "coff.off", "Quorvex: " + dir / "coff.off" + asDXF},
        {"-qxindxf", dir / "plain.3s", "Quorvex: " + dir / "plain.3s" + " holds nothing to draw\n"},
        {"-qxinoff", examples + "/cube.dxf",
         "Quorvex: cannot read " + examples + "/cube.dxf" + asOFF},
        {"-qxinoff", own, "Quorvex: cannot read " + own + asOFF},
        {"-qxinoff", dir / "crlf.dxf", "Quorvex: cannot read " + dir / "crlf.dxf" + asOFF},
        {"-qxinoff", dir / "plain.3s",
         "Quorvex: cannot read " + dir / "plain.3s" + ": it has no OFF header line\n"},
    };
    for (const Other &c : others) {
        SCOPED_TRACE(c.option + " " + c.file);
        EXPECT_EQ(runProgram("+qxno " + c.option + " " + c.file, &out), 2);
        EXPECT_EQ(out, c.said);
    }
}

// A name with a line feed, a tab or an escape character is shown with them
// escaped, whatever the message: one failure is one line.
TEST(Program, NamesWithControlCharactersStayOneLine)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string surface = std::string(QX_EXAMPLES_DIR) + "/surface.3s";
    std::string cube = std::string(QX_EXAMPLES_DIR) + "/cube.dxf";
    ASSERT_EQ(runCommand("cp '" + cube + "' '" + dir / "c\nd.3s" + "'", nullptr), 0);
    const std::string nowhere = ": No such file or directory";
    struct Case {
        std::string args;  // shell words, quoted
        int status;
        std::string said;  // the whole of standard error
    } cases[] = {
        {"-qxfile '" + dir / "a\nb.3s" + "'", 2,
         "Quorvex: cannot read " + dir / "a\\nb.3s" + nowhere + "\n"},
        {"-qxfile '" + dir / "c\nd.3s" + "'", 2,
         "Quorvex: " + dir / "c\\nd.3s" +
             " holds nothing to draw as 3Script: it looks like a DXF file (give it with "
             "-qxindxf)\n"},
        {"-qxfile " + surface + " -qxpov '" + dir / "no\tdir/x\x1b.pov" + "'", 3,
         "Quorvex: " + dir / "no\\tdir/x\\x1b.pov" + " not written" + nowhere + "\n"},
        {"-qxfile " + surface + " -qxpov '" + dir / "s\n.out" + "' -qxdxf '" + dir / "s\n.out" +
             "'",
         3,
         "Quorvex: no export written: -qxpov " + dir / "s\\n.out" + " and -qxdxf " +
             dir / "s\\n.out" + " would be one file\n"},
        {"-qxfile " + surface + " -qxtex '" + dir / "t\n.png" + "'", 0,
         "Quorvex: texture " + dir / "t\\n.png" + " not loaded" + nowhere + "\n"},
        {"-qxfile " + surface + " '-qx\x1b[31m'", 4,
         "Quorvex: argument -qx\\x1b[31m ignored: it is no option (-help lists them).\n"},
        {"-qxfile " + surface + " -qxts 'a\nb'", 4,
         "Quorvex: option -qxts: a\\nb is not a number: the default stays.\n"},
        // UTF-8 passes, but for its C1 controls (NEL, CSI); bytes of no
        // UTF-8 character are escaped one by one.
        {"-qxfile '" + dir / "\xc3\xa9\xc2\x85\xc2\x9b\x9b\xff\xe2\x82.3s" + "'", 2,
         "Quorvex: cannot read " + dir / "\xc3\xa9\\xc2\\x85\\xc2\\x9b\\x9b\\xff\\xe2\\x82.3s" +
             nowhere + "\n"},
        {"-qxfile " + surface + " '-qx\xc2\x9b[2J\xe2\x82\xac'", 4,
         "Quorvex: argument -qx\\xc2\\x9b[2J\xe2\x82\xac ignored: it is no option (-help lists "
         "them).\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        std::string out;
        EXPECT_EQ(runProgram("+qxno " + c.args, &out), c.status);
        EXPECT_EQ(out, c.said);
    }
}

// A link created by name whose socket cannot be made in its folder says
// which folder and why, with the program's head, before the link library's
// own text ("bad link name"); a malformed name keeps that text alone.
// Nothing is made in a folder that is refused, nor where a symbolic link
// leads. The cases that give a folder to another user run as root only.
static void expectSocketFoldersRefused(bool ofAnotherUser)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string uid = std::to_string(geteuid());
    const std::string folder = dir / ("quorvex-" + uid);
    const std::string elsewhere = dir / "elsewhere", theirs = dir / "theirs", open = dir / "open";
    // TMPDIR short enough to be used, long enough that no socket path fits.
    ASSERT_LT(dir.path.size(), 120u);
    const std::string longTmp = dir.path + "/" + std::string(150 - dir.path.size() - 1, 't');
    const std::string longPath = longTmp + "/quorvex-" + uid + "/viewer1";
    const std::string kit = "bad link name\n";
    const std::string head = "Quorvex: link viewer1 not opened: ";
    const std::string mode = "others may use it: its mode is 0755, and a socket's folder is 0700";
    const std::string owner = "it belongs to user 65534, not to user " + uid;
    struct Case {
        const char *what;
        bool needsRoot;
        std::function<void()> prepare;
        std::string tmp, options;  // TMPDIR, and the link options
        std::string said;          // the whole of standard error
    } cases[] = {
        {"a folder open to others", false,
         [&] {
             mkdir(folder.c_str(), 0700);
             chmod(folder.c_str(), 0755);
         },
         dir.path, "-linkcreate -linkname viewer1",
         head + "the folder " + folder + " cannot be used (" + mode + ")\n" + kit},
        {"a symbolic link", false,
         [&] {
             mkdir(elsewhere.c_str(), 0700);
             symlink(elsewhere.c_str(), folder.c_str());
         },
         dir.path, "-linkmode listen -linkname viewer1",
         head + "the folder " + folder + " cannot be used (it is a symbolic link, not a folder)\n" +
             kit},
        {"a file", false,
         [&] {
             FILE *f = fopen(folder.c_str(), "w");
             fclose(f);
         },
         dir.path, "-linkmode connect -linkname viewer1",
         head + "the folder " + folder + " cannot be used (it is not a folder)\n" + kit},
        {"a folder planted by another user", true,
         [&] {
             mkdir(folder.c_str(), 0700);
             chmod(folder.c_str(), 0700);
             chown(folder.c_str(), 65534, 65534);
         },
         dir.path, "-linkcreate -linkname viewer1",
         head + "the folder " + folder + " cannot be used (" + owner + ")\n" + kit},
        {"a named folder of another user", true,
         [&] {
             mkdir(theirs.c_str(), 0700);
             chmod(theirs.c_str(), 0700);
             chown(theirs.c_str(), 65534, 65534);
         },
         dir.path, "-linkcreate -linkname " + theirs + "/s",
         "Quorvex: link " + theirs + "/s not opened: the folder " + theirs + " cannot be used (" +
             owner + ")\n" + kit},
        {"a named folder open to others", false,
         [&] {
             mkdir(open.c_str(), 0700);
             chmod(open.c_str(), 0755);
         },
         dir.path, "-linkcreate -linkname " + open + "/s",
         "Quorvex: link " + open + "/s not opened: the folder " + open + " cannot be used (" +
             mode + ")\n" + kit},
        {"a file in the socket's place", false,
         [&] {
             mkdir(folder.c_str(), 0700);
             FILE *f = fopen((folder + "/viewer1").c_str(), "w");
             fclose(f);
         },
         dir.path, "-linkcreate -linkname viewer1",
         head + folder + "/viewer1 is in the way (it is no socket)\n" + kit},
        {"a TMPDIR too long", false, [] {}, longTmp, "-linkcreate -linkname viewer1",
         head + "the socket path " + longPath + " is too long (" + std::to_string(longPath.size()) +
             " bytes, a socket takes 107)\n" + kit},
        // A line feed in the name is shown escaped: one line still.
        {"a missing folder named with a line feed", false, [] {}, dir.path,
         "-linkcreate -linkname '" + dir / "n\nl/s" + "'",
         "Quorvex: link " + dir / "n\\nl/s" + " not opened: the folder " + dir / "n\\nl" +
             " cannot be used (No such file or directory)\n" + kit},
        {"a missing folder named with a C1 control", false, [] {}, dir.path,
         "-linkcreate -linkname '" + dir / "c\xc2\x9b\xe2\x82\xac/s" + "'",
         "Quorvex: link " + dir / "c\\xc2\\x9b\xe2\x82\xac/s" + " not opened: the folder " +
             dir / "c\\xc2\\x9b\xe2\x82\xac" + " cannot be used (No such file or directory)\n" +
             kit},
        {"a malformed name", false, [] {}, dir.path, "-linkcreate -linkname .hidden", kit},
    };
    for (const Case &c : cases) {
        if (c.needsRoot != ofAnotherUser)
            continue;
        SCOPED_TRACE(c.what);
        c.prepare();
        std::string out;
        EXPECT_EQ(runCommand("env -u XDG_RUNTIME_DIR TMPDIR='" + c.tmp + "' timeout 60 " +
                                 QX_PROGRAM + " +qxno " + c.options,
                             &out),
                  1);
        EXPECT_EQ(out, c.said);
        std::string left;
        runCommand("cd '" + dir.path +
                       "' && find . -type s && if [ -d elsewhere ]; then ls -A elsewhere; fi",
                   &left);
        EXPECT_EQ(left, "");
        EXPECT_FALSE(fileExists(longTmp));
        for (const std::string &path : {folder, elsewhere, theirs, open})
            removeScratch(path);
    }
}

TEST(Program, LinkSocketFolderThatCannotBeUsedSaysWhy) { expectSocketFoldersRefused(false); }

TEST(Program, LinkSocketFolderOfAnotherUserSaysWhy)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user (nobody) needs root";
    expectSocketFoldersRefused(true);
}
