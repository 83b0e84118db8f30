// File requests served by the real program: the shipped samples loaded and
// written in every format, each file checked by a real reader (povray,
// Ghostscript, pngcheck, libpng, and the program's own DXF and OFF readers);
// the bounding box of successive loads; file names as Mathematica sends them;
// and every writer's failure answered with $Failed, its cause on the
// standard error stream, an older export left whole; temporary files of a
// killed program removed by the next write.
#include "formats/formats.h"
#include "tests/requests_fixture.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>

#include <algorithm>
#include <memory>
#include <set>
#include <thread>

#include <GL/gl.h>

#include "formats/formats.h"
#include "tests/fat_disk.h"
#include "tests/name_swapper.h"

static std::string sample(const char *name) { return std::string(QX_EXAMPLES_DIR) + "/" + name; }

static std::string loadCall(const std::string &path)
{
    size_t dot = path.rfind('.');
    std::string ext = path.substr(dot + 1);
    const char *head = ext == "dxf" ? "QxLoadDXF" : ext == "off" ? "QxLoadOFF" : "QxLoad3Script";
    return std::string(head) + "[" + mstr(path) + "]";
}

static bool startsWith(const std::string &text, const std::string &prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Every writer, on one loaded sample, into the scratch directory under
// base; each file read back by a program that knows its format.
static void writeAndCheckAll(Program &program, const std::string &base, bool hasPolygons,
                             bool vectorEps)
{
    SCOPED_TRACE(base);
    std::string pov = base + ".pov", qd = base + ".3dmf", dxf = base + ".dxf", wrl = base + ".wrl",
                off = base + ".off", eps = base + ".eps", bm = base + "bm.eps", png = base + ".png",
                depth = base + "d.png", sirds = base + "sirds.png";
    expectExchanges(
        program,
        {
            {"qxRawWritePOVRay[" + mstr(pov) + ", \"qxs\", \"qxm\"]", mstr(pov)},
            {"qxWrite3DMF[" + mstr(qd) + ", 1, 1]", mstr(qd)},
            {"qxWriteDXF[" + mstr(dxf) + ", 0., 12, 0., 30.]", mstr(dxf)},
            {"qxRawWriteVRML[" + mstr(wrl) + ", 1, 0, \"qxs\", \"qxm\"]", mstr(wrl)},
            {"qxWritePostScript[" + mstr(bm) + ", 1]", mstr(bm)},
            {"qxRawWritePNG[" + mstr(png) + ", 1., 0]", mstr(png)},
            {"qxRawWriteDepthPNG[" + mstr(depth) + ", 1, 1., 0, 1.]", mstr(depth)},
            {"qxRawWriteSIRDS[" + mstr(sirds) + ", 72, 3., 2.5, 0.333, 1, 1.]", mstr(sirds)},
            // The OFF writer needs polygons.
            {"qxWriteOFF[" + mstr(off) + "]", hasPolygons ? mstr(off) : "$Failed"},
        });

    std::string log;
    if (vectorEps) {
        EXPECT_EQ(program.call("qxWritePostScript[" + mstr(eps) + ", 0]"), mstr(eps));
        EXPECT_TRUE(ghostscriptRenders(eps, eps + ".png", &log)) << log;
    }
    if (system("command -v povray > /dev/null 2>&1") == 0) {
        EXPECT_EQ(runCommand("cd '" + scratchDir() + "' && " + QX_SOURCE_DIR +
                                 "/tests/run-povray.sh +I'" + pov + "' +W32 +H32 -D +O'" + pov +
                                 ".png'",
                             &log),
                  0)
            << log;
    } else {
        printf("NOT CHECKED: POV-Ray renders the scene written over the link (povray not "
               "installed)\n");
        fflush(stdout);
    }
    EXPECT_TRUE(startsWith(readFile(qd), "3DMetafile")) << readFile(qd).substr(0, 80);
    EXPECT_TRUE(startsWith(readFile(wrl), "#VRML V2.0 utf8"));
    EXPECT_TRUE(ghostscriptRenders(bm, bm + ".png", &log)) << log;
    for (const std::string &p : {png, depth, sirds})
        EXPECT_TRUE(pngcheckAccepts(p, &log)) << p << "\n" << log;
    DecodedPNG picture = readPNG(png), depthPicture = readPNG(depth);
    EXPECT_EQ(picture.width, 64u);
    EXPECT_EQ(picture.height, 48u);
    EXPECT_EQ(depthPicture.width, 64u);
    EXPECT_EQ(depthPicture.channels, 3);
}

// The scene as Mathematica gets it back, a fingerprint of what was loaded.
static std::string sceneText(Program &program) { return program.call("QxGetGraphics3D[]"); }

// The polygons of a scene text that have at least three corners: the faces
// an OFF file can hold (Polygon[{{x, y, z}, ...}]).
static int facesIn(const std::string &scene)
{
    int n = 0;
    for (size_t p = scene.find("Polygon["); p != std::string::npos;
         p = scene.find("Polygon[", p + 1)) {
        size_t end = scene.find(']', p);
        if (occurrences(scene.substr(p, end - p), "{") - 1 >= 3)
            n++;
    }
    return n;
}

TEST(FileRequests, SamplesLoadWriteAndReadBack)
{
    // Each sample and whether it has a polygon list (which the OFF writer
    // needs; a mesh is not one), and whether its vector EPS is written (all are).
    struct Sample {
        const char *name;
        bool polygons;
        bool vectorEps;
    } samples[] = {{"surface.3s", true, true}, {"colormesh.3s", false, true},
                   {"lights.3s", true, true},  {"lines.3s", false, true},
                   {"points.3s", false, true}, {"cube.dxf", true, true},
                   {"surface.off", true, true}};
    int n = 0;
    for (const Sample &s : samples) {
        const char *name = s.name;
        SCOPED_TRACE(name);
        Program program;
        ASSERT_TRUE(program.start());
        ASSERT_EQ(resizeWindow(program, 64, 48), "{400, 400}");
        std::string path = sample(name);
        ASSERT_EQ(program.call(loadCall(path)), mstr(path));
        std::string scene = sceneText(program);
        int polygons = occurrences(scene, "Polygon[");
        EXPECT_GT(occurrences(scene, "Point[") + occurrences(scene, "Line[") + polygons, 0)
            << scene;

        std::string base = scratchPath(("s" + std::to_string(n++)).c_str());
        writeAndCheckAll(program, base, s.polygons, s.vectorEps);

        // What the DXF and OFF writers wrote, read back by the program's own
        // readers: the same faces from the OFF file (a polygon of two
        // corners, at the pole of a sphere, is no face); polygons within its
        // box from the DXF file (which drops degenerate faces, and lines
        // without tubes).
        if (s.polygons) {
            Program second;
            ASSERT_TRUE(second.start());
            ASSERT_EQ(second.call(loadCall(base + ".off")), mstr(base + ".off"));
            EXPECT_EQ(occurrences(sceneText(second), "Polygon["), facesIn(scene));
            std::string range = second.call("QxGetPlotRange[]");
            Program third;
            ASSERT_TRUE(third.start());
            ASSERT_EQ(third.call(loadCall(base + ".dxf")), mstr(base + ".dxf"));
            EXPECT_GT(occurrences(sceneText(third), "Polygon["), 0);
            std::vector<double> outer = numbersIn(range),
                                inner = numbersIn(third.call("QxGetPlotRange[]"));
            ASSERT_EQ(inner.size(), 6u);
            ASSERT_EQ(outer.size(), 6u);
            for (int i = 0; i < 3; i++) {
                EXPECT_GE(inner[i], outer[i]);
                EXPECT_LE(inner[i + 3], outer[i + 3]);
                EXPECT_LT(inner[i], inner[i + 3]);
            }
        }
    }
}

// The picture files hold the frame the window shows: the PNG picture equals
// the raster answer pixel for pixel.
TEST(FileRequests, PicturesAreTheWindowsFrame)
{
    Program program;
    ASSERT_TRUE(program.start());
    ASSERT_EQ(resizeWindow(program, 40, 30), "{400, 400}");
    std::string path = sample("colormesh.3s");
    ASSERT_EQ(program.call(loadCall(path)), mstr(path));
    settleFrame(program);
    std::string png = scratchPath("frame.png");
    ASSERT_EQ(program.call("qxRawWritePNG[" + mstr(png) + ", 1., 0]"), mstr(png));
    std::vector<double> values = numbersIn(program.call("QxGetRasterImage[]"));
    ASSERT_EQ(values.size(), 1 + 40 * 30 * 3 + 3u);
    DecodedPNG picture = readPNG(png);
    ASSERT_TRUE(picture.ok);
    ASSERT_EQ(picture.channels, 3);
    int lit = 0;
    for (unsigned row = 0; row < 30; row++)
        for (unsigned col = 0; col < 40; col++)
            for (int c = 0; c < 3; c++) {
                // The raster runs from the bottom row up, the PNG from the top down.
                double v = values[1 + ((29 - row) * 40 + col) * 3 + c];
                ASSERT_EQ((int)lround(v * 255), picture.at(col, row)[c]) << row << "," << col;
                lit += v > 0;
            }
    EXPECT_GT(lit, 100);
}

// A 3Script load widens the box to hold what was there and what it read;
// the DXF and OFF readers set their own box.
TEST(FileRequests, ScriptLoadsFormTheUnionOfBoxes)
{
    std::string lines = sample("lines.3s"), surface = sample("surface.3s");
    auto rangeAfter = [](std::vector<std::string> paths) {
        Program program;
        if (!program.start())
            return std::vector<double>();
        for (auto &p : paths)
            EXPECT_EQ(program.call(loadCall(p)), mstr(p));
        return numbersIn(program.call("QxGetPlotRange[]"));
    };
    std::vector<double> a = rangeAfter({lines}), b = rangeAfter({surface});
    ASSERT_EQ(a.size(), 6u);
    ASSERT_EQ(b.size(), 6u);
    std::vector<double> both = {fmin(a[0], b[0]), fmin(a[1], b[1]), fmin(a[2], b[2]),
                                fmax(a[3], b[3]), fmax(a[4], b[4]), fmax(a[5], b[5])};
    EXPECT_EQ(rangeAfter({lines, surface}), both);
    EXPECT_EQ(rangeAfter({surface, lines}), both);
    EXPECT_EQ(rangeAfter({lines, lines}), a);
}

// Later loads add to the scene: a vertex read again is the one stored
// before (the writers see no new point), and the normals are those of all
// the polygons loaded so far.
TEST(FileRequests, LaterLoadsShareVerticesAndNormals)
{
    Program program;
    ASSERT_TRUE(program.start({"+qxs"}));
    // A triangle in the plane z = 0, then one in x = 0 on its edge along y.
    std::string script = scratchPath("share_a.3s"), off = scratchPath("share_b.off");
    writeTextFile(script, "polygon\n0 0 0\n1 0 0\n0 1 0\n");
    writeTextFile(off, "OFF\n3 1 0\n0 0 0\n0 1 0\n0 0 1\n3 0 1 2\n");
    auto written = [&](const char *name) {
        std::string wrl = scratchPath(name);
        EXPECT_EQ(program.call("qxRawWriteVRML[" + mstr(wrl) + ", 1, 0, \"qxs\", \"qxm\"]"),
                  mstr(wrl));
        return wrl;
    };
    ASSERT_EQ(program.call(loadCall(script)), mstr(script));
    std::string wrl = written("share_1.wrl");
    EXPECT_EQ(vrmlList(wrl, "point ["), (std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
    expectNear(vrmlList(wrl, "vector ["), {0, 0, 1, 0, 0, 1, 0, 0, 1}, 1e-12, "first load");

    ASSERT_EQ(program.call(loadCall(off)), mstr(off));
    wrl = written("share_2.wrl");
    EXPECT_EQ(vrmlList(wrl, "point ["), (std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}));
    const double h = sqrt(0.5);
    expectNear(vrmlList(wrl, "vector ["), {h, 0, h, 0, 0, 1, h, 0, h, 1, 0, 0}, 1e-6,
               "second load");

    // The first file again: no new vertex, its triangle counts twice.
    ASSERT_EQ(program.call(loadCall(script)), mstr(script));
    wrl = written("share_3.wrl");
    EXPECT_EQ(vrmlList(wrl, "point [").size(), 12u);
    const double a = 1 / sqrt(5.0), b = 2 / sqrt(5.0);
    expectNear(vrmlList(wrl, "vector ["), {a, 0, b, 0, 0, 1, a, 0, b, 1, 0, 0}, 1e-6, "third load");
}

TEST(FileRequests, FailedLoadsAnswerFailedAndKeepTheScene)
{
    Program program;
    ASSERT_TRUE(program.start());
    std::string off = sample("surface.off");
    ASSERT_EQ(program.call(loadCall(off)), mstr(off));
    std::string pool = program.call("DravikPoolSize[]");
    std::string scene = sceneText(program);
    std::string missing = scratchPath("missing");
    expectExchanges(program,
                    {
                        {"QxLoadDXF[" + mstr(missing + ".dxf") + "]", "$Failed"},
                        {"QxLoadOFF[" + mstr(missing + ".off") + "]", "$Failed"},
                        {"QxLoad3Script[" + mstr(missing + ".3s") + "]", "$Failed"},
                        // A directory reads as an empty file and /dev/zero never ends: only
                        // regular files are read.
                        {"QxLoad3Script[\"/tmp\"]", "$Failed"},
                        {"QxLoadDXF[" + mstr(scratchDir()) + "]", "$Failed"},
                        {"QxLoadOFF[\"/tmp\"]", "$Failed"},
                        {"QxLoad3Script[\"/dev/zero\"]", "$Failed"},
                        {"QxLoadDXF[\"/dev/null\"]", "$Failed"},
                        {"QxLoadOFF[\"/dev/zero\"]", "$Failed"},
                        {"DravikPoolSize[]", pool},
                    });
    EXPECT_EQ(sceneText(program), scene);
}

// Every writer that cannot write answers $Failed, the picture writers
// included; a name too long for the program's buffer and texture prefixes
// that could not name their files are refused without writing anything.
TEST(FileRequests, WritersThatFailAnswerFailed)
{
    Program program;
    ASSERT_TRUE(program.start());
    ASSERT_EQ(resizeWindow(program, 32, 32), "{400, 400}");
    std::string path = sample("surface.3s");
    ASSERT_EQ(program.call(loadCall(path)), mstr(path));
    std::string dir = mstr(scratchPath("no/such/dir/f"));
    std::string longName = mstr(scratchDir() + "/" + std::string(600, 'a'));
    std::string longPrefix = "\"" + std::string(300, 'p') + "\"";
    std::string pov = scratchPath("prefix.pov"), wrl = scratchPath("prefix.wrl");
    expectExchanges(
        program,
        {
            {"qxRawWritePOVRay[" + dir + ", \"qxs\", \"qxm\"]", "$Failed"},
            {"qxWrite3DMF[" + dir + ", 1, 1]", "$Failed"},
            {"qxWriteDXF[" + dir + ", 0., 12, 0., 30.]", "$Failed"},
            {"qxRawWriteVRML[" + dir + ", 1, 0, \"qxs\", \"qxm\"]", "$Failed"},
            {"qxWriteOFF[" + dir + "]", "$Failed"},
            {"qxWritePostScript[" + dir + ", 0]", "$Failed"},
            {"qxWritePostScript[" + dir + ", 1]", "$Failed"},
            {"qxRawWritePNG[" + dir + ", 1., 0]", "$Failed"},
            {"qxRawWriteDepthPNG[" + dir + ", 0, 1., 0, 1.]", "$Failed"},
            {"qxRawWriteSIRDS[" + dir + ", 72, 3., 2.5, 0.333, 1, 1.]", "$Failed"},
            {"qxWriteOFF[" + longName + "]", "$Failed"},
            {"QxLoadOFF[" + longName + "]", "$Failed"},
            {"qxRawLoadPNGTexture[" + longName + ", 1.]", "$Failed"},
            {"qxRawWritePOVRay[" + mstr(pov) + ", " + longPrefix + ", \"qxm\"]", "$Failed"},
            {"qxRawWriteVRML[" + mstr(wrl) + ", 1, 0, \"qxs\", " + longPrefix + "]", "$Failed"},
            // A stereogram that cannot be made (mu outside [0, 1)) writes nothing.
            {"qxRawWriteSIRDS[" + mstr(scratchPath("none.png")) + ", 72, 3., 2.5, 1., 1, 1.]",
             "$Failed"},
            // Nor one whose eye separation is far wider than the picture.
            {"qxRawWriteSIRDS[" + mstr(scratchPath("none.png")) + ", 72, 5., 6.*^7, 0.33, 1, 1.]",
             "$Failed"},
        });
    EXPECT_FALSE(fileExists(pov));
    EXPECT_FALSE(fileExists(wrl));
    EXPECT_FALSE(fileExists(scratchPath("none.png")));
}

// The descriptors the program opened itself (the window system's connection,
// the link) are not written into by a request naming them, however the name
// is spelled; the link goes on.
TEST(FileRequests, TheProgramsOwnDescriptorsAreNotWrittenInto)
{
    Program program;
    ASSERT_TRUE(program.start());
    std::string path = sample("surface.3s");
    ASSERT_EQ(program.call(loadCall(path)), mstr(path));
    std::string proc = "/proc/" + std::to_string(program.peer->pid);
    std::vector<int> own;
    DIR *d = opendir((proc + "/fd").c_str());
    ASSERT_TRUE(d);
    while (struct dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::string info = readFile(proc + "/fdinfo/" + e->d_name);
        size_t at = info.find("flags:");
        if (at != std::string::npos && (strtol(info.c_str() + at + 6, nullptr, 8) & O_CLOEXEC))
            own.push_back(atoi(e->d_name));
    }
    closedir(d);
    ASSERT_FALSE(own.empty());
    std::string link = scratchPath("own-descriptor");
    for (int fd : own) {
        std::string n = std::to_string(fd);
        unlink(link.c_str());
        ASSERT_EQ(symlink(("/dev/fd/" + n).c_str(), link.c_str()), 0);
        for (const std::string &target :
             {"/dev/fd/" + n, "/proc/self/fd/" + n, "/dev/fd/./" + n, proc + "/fd/" + n,
              "/proc/thread-self/fd/" + n, "//dev/fd/" + n, link}) {
            EXPECT_EQ(program.call("qxWritePostScript[" + mstr(target) + ", 0]"), "$Failed")
                << target;
        }
    }
    EXPECT_EQ(program.call("QxZoom[1.]"), "1.");
    EXPECT_EQ(program.call(loadCall(path)), mstr(path));
}

// The files the run reads (its 3Script input, its -qxtex texture) are
// written by no request either, however named: $Failed with the cause on
// the standard error stream, or the POV-Ray and VRML refusal, and the files
// stay as they were.
TEST(FileRequests, NoRequestWritesOverTheFilesTheRunReads)
{
    std::string dir = scratchPath("inputs"), errors = scratchPath("inputs-stderr.txt");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    std::string scene = dir + "/scene.3s", texture = dir + "/tex.png";
    writeTextFile(scene, readFile(sample("surface.3s")));
    std::vector<unsigned char> pixels(4 * 4 * 3, 90);
    ASSERT_EQ(writeImagePNG(texture.c_str(), 4, 4, 0x1907 /* GL_RGB */, pixels.data(), 0, 1.0), 1);
    ASSERT_EQ(symlink("scene.3s", (dir + "/alias.off").c_str()), 0);
    const std::string sceneText = readFile(scene), textureBytes = readFile(texture);
    CapturedStderr captured(errors);
    Program program;
    ASSERT_TRUE(program.start({"-qxfile", scene, "-qxtex", texture}));
    const std::string input = " not written: it is the input file " + scene + " the run reads";
    const std::string tex = " not written: it is the texture " + texture + " the run reads";
    struct Case {
        std::string call, said;
    } cases[] = {
        {"qxWriteDXF[" + mstr(scene) + ", 0., 12, 0., 30.]", scene + input},
        {"qxWriteOFF[" + mstr(dir + "/alias.off") + "]", dir + "/alias.off" + input},
        {"qxRawWritePNG[" + mstr(dir + "/./tex.png") + ", 1., 0]", dir + "/./tex.png" + tex},
        {"qxRawWriteSIRDS[" + mstr(texture) + ", 72, 3., 2.5, 0.333, 1, 1.]", texture + tex},
    };
    size_t seen = readFile(errors).size();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(program.call(c.call), "$Failed");
        std::string said = readFile(errors).substr(seen);
        seen += said.size();
        EXPECT_EQ(said, "Quorvex: " + c.said + "\n");
    }
    EXPECT_EQ(program.call("qxRawWritePOVRay[" + mstr(scene) + ", \"qxs\", \"qxm\"]"),
              "CompoundExpression[Set[MessageName[qxRawWritePOVRay, \"samefile\"], \"`1` not "
              "written: `2`.\"], Message[MessageName[qxRawWritePOVRay, \"samefile\"], \"" +
                  scene + "\", \"it is the input file " + scene + " the run reads\"], $Failed]");
    EXPECT_TRUE(readFile(scene) == sceneText);
    EXPECT_TRUE(readFile(texture) == textureBytes);
    program.stop();
    unlink(errors.c_str());
}

// A full device or a full disk: every writer answers $Failed, and a file it
// was to replace keeps its old content, with nothing left beside it.
TEST(FileRequests, FullDiskAnswersFailedAndKeepsTheOldFile)
{
    Program program;
    ASSERT_TRUE(program.start());
    ASSERT_EQ(resizeWindow(program, 200, 200), "{400, 400}");
    std::string path = sample("surface.3s");
    ASSERT_EQ(program.call(loadCall(path)), mstr(path));
    // Each writer with the target in its place.
    std::vector<std::string> calls = {
        "qxRawWritePOVRay[@, \"qxs\", \"qxm\"]",
        "qxWrite3DMF[@, 1, 1]",
        "qxWriteDXF[@, 0., 12, 0., 30.]",
        "qxRawWriteVRML[@, 1, 0, \"qxs\", \"qxm\"]",
        "qxWriteOFF[@]",
        "qxWritePostScript[@, 0]",
        "qxWritePostScript[@, 1]",
        "qxRawWritePNG[@, 1., 0]",
        "qxRawWriteDepthPNG[@, 1, 1., 0, 1.]",
        "qxRawWriteSIRDS[@, 72, 3., 2.5, 0.333, 1, 1.]",
    };
    auto with = [](std::string call, const std::string &target) {
        return call.replace(call.find('@'), 1, mstr(target));
    };
    for (const std::string &c : calls)
        EXPECT_EQ(program.call(with(c, "/dev/full")), "$Failed") << c;

    std::string small = scratchPath("small");
    mkdir(small.c_str(), 0755);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root): full disk not tried";
    // Room for the old file and a few bytes more: every export is larger.
    std::string target = small + "/target", filler = small + "/filler";
    writeTextFile(filler, std::string(60 * 1024, 'x'));
    for (const std::string &c : calls) {
        writeTextFile(target, "old content\n");
        EXPECT_EQ(program.call(with(c, target)), "$Failed") << c;
        EXPECT_EQ(readFile(target), "old content\n") << c;
    }
    std::string listing;
    runCommand("ls -A '" + small + "'", &listing);
    EXPECT_EQ(listing, "filler\ntarget\n");
    umount2(small.c_str(), MNT_DETACH);
}

// Every file request that fails says on the standard error stream which
// file and why, as the command line does, and still answers $Failed.
TEST(FileRequests, FailedRequestsNameTheirFileAndCause)
{
    std::string errors = scratchPath("failed-requests-stderr.txt");
    std::string none = scratchPath("none");  // no such folder
    std::string text = scratchPath("words.png");
    writeTextFile(text, "only some words\n");
    std::string unwritten = scratchPath("unwritten.png");
    ASSERT_EQ(mkfifo(unwritten.c_str(), 0644), 0);
    std::string longName = scratchDir() + "/" + std::string(600, 'a');
    std::string nowhere = strerror(ENOENT);
    struct Case {
        std::string call, said;  // said: the line's text after "Quorvex: "
    } cases[] = {
        {"qxRawWritePNG[" + mstr(none + "/w.png") + ", 1., 0]",
         none + "/w.png not written: " + nowhere},
        {"qxWritePostScript[" + mstr(none + "/v.eps") + ", 0]",
         none + "/v.eps not written: " + nowhere},
        {"qxWritePostScript[" + mstr(none + "/b.eps") + ", 1]",
         none + "/b.eps not written: " + nowhere},
        {"qxRawWriteDepthPNG[" + mstr(none + "/d.png") + ", 0, 1., 0, 1.]",
         none + "/d.png not written: " + nowhere},
        {"qxRawWriteSIRDS[" + mstr(none + "/s.png") + ", 72, 3., 2.5, 0.333, 1, 1.]",
         none + "/s.png not written: " + nowhere},
        {"qxRawWriteSIRDS[" + mstr(scratchPath("mu.png")) + ", 72, 3., 2.5, 1., 1, 1.]",
         scratchPath("mu.png") + " not written: mu must lie in [0, 1)"},
        {"qxWriteOFF[\"/dev/full\"]", "/dev/full not written: " + std::string(strerror(ENOSPC))},
        {"qxWriteOFF[" + mstr(none + "/o.off") + "]", none + "/o.off not written: " + nowhere},
        {"QxLoad3Script[" + mstr(none + "/m.3s") + "]",
         "cannot read " + none + "/m.3s: " + nowhere},
        {"QxLoadDXF[" + mstr(none + "/m.dxf") + "]", "cannot read " + none + "/m.dxf: " + nowhere},
        {"QxLoadOFF[" + mstr(none + "/m.off") + "]", "cannot read " + none + "/m.off: " + nowhere},
        {"QxLoadOFF[\"/tmp\"]", "cannot read /tmp: is a directory"},
        {"qxRawLoadPNGTexture[" + mstr(text) + ", 1.]",
         "texture " + text + " not loaded: it is not a PNG file"},
        // Refused before it is opened: a pipe that no one writes would
        // keep the session waiting.
        {"qxRawLoadPNGTexture[" + mstr(unwritten) + ", 1.]",
         "texture " + unwritten + " not loaded: is not a regular file"},
        {"qxRawLoadPNGTexture[" + mstr(scratchDir()) + ", 1.]",
         "texture " + scratchDir() + " not loaded: is a directory"},
        // A name longer than the program takes is not cut to another file's.
        {"qxWriteOFF[" + mstr(longName) + "]",
         longName.substr(0, 200) + "... refused: longer than 511 bytes or not valid text"},
        // A texture prefix too long for the texture files' names is told of
        // as the scene file not written.
        {"qxRawWritePOVRay[" + mstr(scratchPath("p.pov")) + ", " + mstr(std::string(300, 'p')) +
             ", \"qxm\"]",
         scratchPath("p.pov") +
             " not written: a texture prefix is longer than 237 bytes or not valid text"},
        {"qxRawWriteVRML[" + mstr(scratchPath("p.wrl")) + ", 1, 0, \"qxs\", " +
             mstr(std::string(238, 'm')) + "]",
         scratchPath("p.wrl") +
             " not written: a texture prefix is longer than 237 bytes or not valid text"},
        // Control characters of a name are shown escaped: one line each.
        {"QxLoad3Script[" + mstr(none + "/a\\nb.3s") + "]",
         "cannot read " + none + "/a\\nb.3s: " + nowhere},
        {"qxWriteOFF[" + mstr(none + "/t\\tab.off") + "]",
         none + "/t\\tab.off not written: " + nowhere},
    };
    CapturedStderr captured(errors);
    Program program;
    ASSERT_TRUE(program.start());
    ASSERT_EQ(resizeWindow(program, 32, 32), "{400, 400}");
    std::string path = sample("surface.3s");
    ASSERT_EQ(program.call(loadCall(path)), mstr(path));
    size_t seen = readFile(errors).size();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(program.call(c.call), "$Failed");
        // The message is written before the answer: all of it is there.
        std::string said = readFile(errors).substr(seen);
        seen += said.size();
        EXPECT_EQ(said, "Quorvex: " + c.said + "\n");
    }
    program.stop();
    unlink(text.c_str());
    unlink(unwritten.c_str());
    unlink(errors.c_str());
}

// Every load refuses what is not a regular file, with the reason, as the
// command line does: a directory would read as an empty file, a device might
// never end, and a pipe with no writer would hold the open and the session.
TEST(FileRequests, LoadsRefuseWhatIsNoRegularFileWithTheReason)
{
    std::string errors = scratchPath("refused-loads-stderr.txt");
    std::string fifo = scratchPath("pipe"), folder = scratchPath("folder");
    std::string missing = scratchPath("missing");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const struct {
        std::string path, reason;
    } inputs[] = {{folder, "is a directory"},
                  {fifo, "is not a regular file"},
                  {"/dev/zero", "is not a regular file"},
                  {missing, strerror(ENOENT)}};
    CapturedStderr captured(errors);
    Program program;
    ASSERT_TRUE(program.start());
    size_t seen = 0;
    for (const auto &input : inputs) {
        const struct {
            std::string call, said;
        } loads[] = {
            {"QxLoad3Script[" + mstr(input.path) + "]", "cannot read "},
            {"QxLoadDXF[" + mstr(input.path) + "]", "cannot read "},
            {"QxLoadOFF[" + mstr(input.path) + "]", "cannot read "},
            {"qxRawLoadPNGTexture[" + mstr(input.path) + ", 1.]", "texture "},
        };
        for (const auto &load : loads) {
            SCOPED_TRACE(load.call);
            EXPECT_EQ(program.call(load.call), "$Failed");
            std::string said = readFile(errors).substr(seen);
            seen += said.size();
            std::string want = load.said == "texture "
                                   ? "texture " + input.path + " not loaded: " + input.reason
                                   : "cannot read " + input.path + ": " + input.reason;
            EXPECT_EQ(said, "Quorvex: " + want + "\n");
        }
    }
    EXPECT_EQ(program.call("QxGetTextureInformation[]"), "{}");
    program.stop();
    unlink(errors.c_str());
}

// Loads of a name that turns into a pipe and back while they are asked for:
// each load opens the name once and reads the file or refuses the pipe,
// whichever it met, and the session answers every one of them; a load that
// waited on the pipe would leave the call without an answer (the peer gives
// up after its timeout).
TEST(FileRequests, LoadsOfANameSwappedWithAPipeAreAllAnswered)
{
    std::string errors = scratchPath("swapped-loads-stderr.txt");
    std::string script = scratchPath("one.3s"), dxf = scratchPath("one.dxf");
    std::string off = scratchPath("one.off"), png = scratchPath("one.png");
    writeTextFile(script, "polygon\n0 0 0\n1 0 0\n1 1 0\n");
    writeTextFile(dxf, readFile(sample("cube.dxf")));
    writeTextFile(off, "OFF\n3 1 0\n0 0 0\n1 0 0\n1 1 0\n3 0 1 2\n");
    std::vector<unsigned char> pixels(2 * 2 * 3, 90);
    ASSERT_EQ(writeImagePNG(png.c_str(), 2, 2, GL_RGB, pixels.data(), 0, 1.0), 1);
    const struct {
        std::string regular, swapped, head, args;
        int count;
    } cases[] = {
        {script, scratchPath("t.3s"), "QxLoad3Script", "", 300},
        {dxf, scratchPath("t.dxf"), "QxLoadDXF", "", 100},
        {off, scratchPath("t.off"), "QxLoadOFF", "", 100},
        {png, scratchPath("t.png"), "qxRawLoadPNGTexture", ", 1.", 300},
    };
    CapturedStderr captured(errors);
    Program program;
    ASSERT_TRUE(program.start());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.head);
        bool texture = c.head == "qxRawLoadPNGTexture";
        std::string call = c.head + "[" + mstr(c.swapped) + c.args + "]";
        NameSwapper swapper;
        ASSERT_TRUE(swapper.start(c.swapped, c.regular));
        int refused = 0;
        for (int i = 0; i < c.count; i++) {
            std::string answer = program.call(call);
            bool read = texture ? startsWith(answer, "{QxTexture2D[") : answer == mstr(c.swapped);
            ASSERT_TRUE(read || answer == "$Failed") << "request " << i << ": " << answer;
            refused += !read;
        }
        swapper.stop();
        EXPECT_EQ(swapper.error, 0) << strerror(swapper.error);
        EXPECT_GT(swapper.swaps, 0);
        // Every refusal is the pipe's, and said once.
        std::string said = readFile(errors);
        std::string why = texture ? "Quorvex: texture " + c.swapped + " not loaded: "
                                  : "Quorvex: cannot read " + c.swapped + ": ";
        EXPECT_EQ(occurrences(said, why + "is not a regular file\n"), refused);
        EXPECT_EQ(occurrences(said, why), refused) << said;
    }
    EXPECT_EQ(program.call("QxGetViewPoint[]").rfind("{", 0), 0u);
    program.stop();
    unlink(errors.c_str());
}

static std::vector<std::string> listing(const std::string &dir)
{
    std::string text;
    runCommand("ls -A '" + dir + "'", &text);
    std::vector<std::string> names;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        names.push_back(text.substr(at, end - at));
    return names;
}

// Reads a named pipe into `got`, from before its writer opens it until the
// writer closes it: the writer never finds the pipe without a reader.
struct PipeReader {
    std::string path, got;
    int fd;
    std::thread thread;
    explicit PipeReader(const std::string &name)
        : path(name), fd(open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
        thread = std::thread([this] {
            // Until a writer has come and gone, poll waits and read finds nothing.
            for (char buffer[65536]; fd >= 0;) {
                struct pollfd p = {fd, POLLIN, 0};
                if (poll(&p, 1, -1) < 0 && errno != EINTR)
                    break;
                ssize_t n = read(fd, buffer, sizeof buffer);
                if (n > 0)
                    got.append(buffer, static_cast<size_t>(n));
                else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    break;
            }
        });
    }
    // What was read; a writer that never came is stood in for by one that
    // writes nothing.
    std::string finish()
    {
        int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            close(writer);
        thread.join();
        if (fd >= 0)
            close(fd);
        fd = -1;
        return got;
    }
};

// A request's file is known by what the name leads to, however it is
// spelled: a descriptor the program was started with is written through (an
// appending one appends after what the file held), a pipe that nobody reads
// answers $Failed with the cause at once and the session goes on, a link is
// followed and stays a link, a dangling one too, and a named pipe that is
// read is written in place, whole.
TEST(FileRequests, FilesGoWhereTheNameLeads)
{
    std::string dir = scratchPath("leads");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    std::string target = dir + "/target.dxf", other = dir + "/other.dxf";
    std::string plain = dir + "/plain.dxf", made = dir + "/made.dxf";
    writeTextFile(target, "what was there\n");
    // Handed to the program as it starts: the file to append to, and a pipe
    // whose reading end is closed.
    int appending = open(target.c_str(), O_WRONLY | O_APPEND);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    close(pipeEnds[0]);
    int file = fcntl(appending, F_DUPFD, 40), unread = fcntl(pipeEnds[1], F_DUPFD, 40);
    close(appending);
    close(pipeEnds[1]);
    ASSERT_GE(file, 0);
    ASSERT_GE(unread, 0);
    std::string errors = dir + "/stderr.txt";
    Program program;
    {
        CapturedStderr captured(errors);
        bool started = program.start();
        close(file);
        close(unread);
        ASSERT_TRUE(started);
    }
    std::string path = sample("surface.3s");
    ASSERT_EQ(program.call(loadCall(path)), mstr(path));
    auto write = [&](const std::string &name) {
        return program.call("qxWriteDXF[" + mstr(name) + ", 0., 12, 0., 30.]");
    };
    ASSERT_EQ(write(plain), mstr(plain));
    std::string dxf = readFile(plain);
    ASSERT_GT(dxf.size(), 1000u);
    std::string fd = std::to_string(file), proc = "/proc/" + std::to_string(program.peer->pid);
    ASSERT_EQ(symlink(("/dev/fd/" + fd).c_str(), (dir + "/tofd").c_str()), 0);
    ASSERT_EQ(symlink("other.dxf", (dir + "/toother").c_str()), 0);
    ASSERT_EQ(symlink("made.dxf", (dir + "/dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);

    enum Want { APPENDED, WHOLE, UNCHANGED };
    struct Case {
        std::string name;
        bool written;
        std::string file;  // what then holds the export
        Want want;
    } cases[] = {
        {"/dev/fd/./" + fd, true, target, APPENDED},
        {proc + "/fd/" + fd, true, target, APPENDED},
        {"/proc/thread-self/fd/" + fd, true, target, APPENDED},
        {dir + "/tofd", true, target, APPENDED},
        {"/dev/fd/" + std::to_string(unread), false, target, UNCHANGED},
        {dir + "/toother", true, other, WHOLE},
        {dir + "/dangling", true, made, WHOLE},
        {dir + "/fifo", true, made, WHOLE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeTextFile(target, "what was there\n");
        writeTextFile(other, "what was there\n");
        unlink(made.c_str());
        std::unique_ptr<PipeReader> reader;
        if (c.name == dir + "/fifo")
            reader.reset(new PipeReader(c.name));
        EXPECT_EQ(write(c.name), c.written ? mstr(c.name) : "$Failed");
        if (reader)
            writeTextFile(made, reader->finish());
        std::string got = readFile(c.file);
        std::string want = c.want == APPENDED    ? "what was there\n" + dxf
                           : c.want == UNCHANGED ? "what was there\n"
                                                 : dxf;
        EXPECT_TRUE(got == want) << got.size() << " bytes, not " << want.size() << ", begin "
                                 << got.substr(0, 20);
    }
    struct stat st;
    for (const char *name : {"/tofd", "/toother", "/dangling"})
        EXPECT_TRUE(lstat((dir + name).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << name;
    EXPECT_TRUE(lstat((dir + "/fifo").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    EXPECT_EQ(program.call("QxZoom[1.]"), "1.");

    // Nobody reads the pipe now: scene files and pictures are refused at
    // once, and the next request is served.
    std::string fifo = mstr(dir + "/fifo");
    expectExchanges(program, {
                                 {"qxWriteDXF[" + fifo + ", 0., 12, 0., 30.]", "$Failed"},
                                 {"qxRawWritePOVRay[" + fifo + ", \"qxs\", \"qxm\"]", "$Failed"},
                                 {"qxRawWritePNG[" + fifo + ", 1., 0]", "$Failed"},
                                 {"qxWritePostScript[" + fifo + ", 1]", "$Failed"},
                                 {"QxZoom[1.]", "1."},
                             });
    EXPECT_TRUE(lstat((dir + "/fifo").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    std::string said = readFile(errors);
    EXPECT_NE(said.find("/dev/fd/" + std::to_string(unread) + " not written: Broken pipe"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find(dir + "/fifo not written: no program reads the pipe"), std::string::npos)
        << said;
}

// The surface sample with a texture of the given first value mapped onto it.
static void texturedSurface(Program &program, const char *first)
{
    std::string path = sample("surface.3s");
    ASSERT_EQ(program.call(loadCall(path)), mstr(path));
    ASSERT_EQ(program.call("qxRawPutRasterTexture[3, 2, 2, {" + std::string(first) +
                           ", 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1., 1.}]"),
              "{QxTexture2D[1], 2, 2, QxRGBTexture}");
    ASSERT_EQ(program
                  .call("qxRawMapTexture[0, 1, 2, {0., 0., 0.}, {0., 0., 1.}, 0., {1., 1., 1.}, "
                        "1., 1.]")
                  .rfind("{DoubleLeftArrow[QxScene3D[]", 0),
              0u);
}

// One run exports a textured scene as POV-Ray and VRML; a later run (its
// texture file numbers start again at 1) exports the same with other pixels
// onto a disk that holds the texture files but not the scene files. Both
// later exports answer $Failed and say why; the older scene files and
// their texture file are as they were, byte for byte, with nothing beside.
TEST(FileRequests, FailedExportLeavesTheOlderExportWhole)
{
    std::string small = scratchPath("small-older");
    mkdir(small.c_str(), 0755);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root): full disk not tried";
    std::string pov = small + "/scene.pov", wrl = small + "/scene.wrl",
                polygonPrefix = small + "/qxs", meshPrefix = small + "/qxm",
                texture = polygonPrefix + "tex1.png";
    std::string writePov = "qxRawWritePOVRay[" + mstr(pov) + ", " + mstr(polygonPrefix) + ", " +
                           mstr(meshPrefix) + "]",
                writeWrl = "qxRawWriteVRML[" + mstr(wrl) + ", 1, 0, " + mstr(polygonPrefix) + ", " +
                           mstr(meshPrefix) + "]";
    {
        Program older;
        ASSERT_TRUE(older.start());
        texturedSurface(older, "0.");
        ASSERT_EQ(older.call(writePov), mstr(pov));
        ASSERT_EQ(older.call(writeWrl), mstr(wrl));
    }
    std::string oldPov = readFile(pov), oldWrl = readFile(wrl), oldTexture = readFile(texture);
    ASSERT_NE(oldPov.find(texture), std::string::npos);
    ASSERT_NE(oldWrl.find(texture), std::string::npos);
    ASSERT_EQ(oldTexture.substr(1, 3), "PNG");
    ASSERT_GT(oldPov.size(), 32u * 1024);
    ASSERT_GT(oldWrl.size(), 32u * 1024);

    // Room for a texture file and a few pages of a scene file.
    struct statvfs v;
    ASSERT_EQ(statvfs(small.c_str(), &v), 0);
    long long room = static_cast<long long>(v.f_bavail) * static_cast<long long>(v.f_frsize);
    writeTextFile(small + "/filler", std::string(static_cast<size_t>(room - 16 * 1024), 'f'));
    std::vector<std::string> before = listing(small);

    std::string errors = scratchPath("older-stderr.txt");
    {
        CapturedStderr captured(errors);
        Program later;
        ASSERT_TRUE(later.start());
        texturedSurface(later, "1.");
        expectExchanges(later, {{writePov, "$Failed"}, {writeWrl, "$Failed"}});
    }
    EXPECT_TRUE(readFile(pov) == oldPov);
    EXPECT_TRUE(readFile(wrl) == oldWrl);
    EXPECT_TRUE(readFile(texture) == oldTexture);
    EXPECT_EQ(listing(small), before);
    std::string said = readFile(errors);
    EXPECT_NE(said.find(pov + " not written: " + strerror(ENOSPC)), std::string::npos) << said;
    EXPECT_NE(said.find(wrl + " not written: " + strerror(ENOSPC)), std::string::npos) << said;
    umount2(small.c_str(), MNT_DETACH);
}

// A later run's textured export replaces an older run's scene and texture
// files, each keeping who may use it (a group, an ACL, a mode), also on a
// FAT disk, which keeps no permissions and makes no hard links (the old
// texture file is kept aside as a copy until the scene file is in place).
TEST(FileRequests, TexturedExportsKeepWhoMayUseTheirFiles)
{
    auto accessOf = [](const std::string &path) {
        struct stat st;
        char acl[4096];
        ssize_t n = getxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl);
        if (stat(path.c_str(), &st) != 0)
            return std::string("missing");
        return std::to_string(st.st_mode & 07777) + " " + std::to_string(st.st_uid) + ":" +
               std::to_string(st.st_gid) + " " +
               (n > 0 ? std::string(acl, static_cast<size_t>(n)) : std::string("no ACL"));
    };
    for (bool fat : {false, true}) {
        SCOPED_TRACE(fat ? "a FAT disk" : "a group and an ACL");
        std::string dir = scratchPath(fat ? "fat-disk" : "kept");
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        if (fat) {
            std::string why;
            dir = mountFatDisk(dir, &why);
            if (dir.empty())
                GTEST_SKIP() << why;
        }
        std::string pov = dir + "/scene.pov", prefix = dir + "/qxs", texture = prefix + "tex1.png";
        std::string writePov =
            "qxRawWritePOVRay[" + mstr(pov) + ", " + mstr(prefix) + ", " + mstr(prefix) + "]";
        {
            Program older;
            ASSERT_TRUE(older.start());
            texturedSurface(older, "0.");
            ASSERT_EQ(older.call(writePov), mstr(pov));
        }
        // Only root gives files to a group it is not in.
        if (!fat && geteuid() == 0)
            runCommand("chgrp 4321 '" + pov + "' '" + texture + "' && chmod 640 '" + pov +
                       "' && setfacl -m u:1234:r '" + texture + "'");
        std::string oldTexture = readFile(texture), povAccess = accessOf(pov),
                    textureAccess = accessOf(texture);
        {
            Program later;
            ASSERT_TRUE(later.start());
            texturedSurface(later, "1.");
            EXPECT_EQ(later.call(writePov), mstr(pov));
        }
        EXPECT_FALSE(readFile(texture) == oldTexture);
        EXPECT_EQ(accessOf(pov), povAccess);
        EXPECT_EQ(accessOf(texture), textureAccess);
        EXPECT_EQ(listing(dir), (std::vector<std::string>{"qxstex1.png", "scene.pov"}));
        if (fat)
            unmountFatDisk(dir);
    }
}

// A program killed with SIGKILL leaves a temporary file beside a target; the
// next program's write to that target removes it, and so a temporary named
// by a program that still runs but holds no lock of it (its id may be
// another's by now). It leaves a temporary whose lock is held, whatever its
// id, and a file that is not a temporary.
TEST(FileRequests, KilledProgramsTemporaryIsRemovedByTheNextWrite)
{
    std::string dir = scratchPath("killed");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    std::string pov = dir + "/scene.pov";
    Program killed, running, writer;
    ASSERT_TRUE(killed.start());
    pid_t killedPid = killed.peer->pid;
    ASSERT_EQ(kill(killedPid, SIGKILL), 0);
    killed.stop();
    ASSERT_TRUE(running.start());
    std::string stale = ".scene.pov." + std::to_string(killedPid) + "-0.tmp",
                unlocked = ".scene.pov." + std::to_string(running.peer->pid) + "-0.tmp",
                live = ".scene.pov." + std::to_string(killedPid) + "-1.tmp";
    writeTextFile(dir + "/" + stale, std::string(100000, 's'));
    writeTextFile(dir + "/" + unlocked, "not being written\n");
    writeTextFile(dir + "/" + live, "being written\n");
    writeTextFile(dir + "/scene.pov.orig", "kept\n");
    int lock = open((dir + "/" + live).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);

    ASSERT_TRUE(writer.start());
    std::string path = sample("surface.3s");
    ASSERT_EQ(writer.call(loadCall(path)), mstr(path));
    ASSERT_EQ(writer.call("qxRawWritePOVRay[" + mstr(pov) + ", \"qxs\", \"qxm\"]"), mstr(pov));
    close(lock);
    std::vector<std::string> want = {live, "scene.pov", "scene.pov.orig"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(listing(dir), want);
}

// File names arrive escaped: a doubled backslash stands for one. The answer
// repeats the name as it was sent.
TEST(FileRequests, EscapedFileNames)
{
    Program program;
    ASSERT_TRUE(program.start());
    std::string path = sample("surface.off");
    ASSERT_EQ(program.call(loadCall(path)), mstr(path));
    std::string dir = scratchDir();
    // Mathematica strings holding one backslash: the link delivers it
    // doubled, the program opens the name with one.
    std::string oneBackslash = "\"" + dir + "/back\\\\slash.off\"";
    expectExchanges(program, {
                                 {"qxWriteOFF[" + oneBackslash + "]", oneBackslash},
                             });
    EXPECT_TRUE(fileExists(dir + "/back\\slash.off"));
}

// The names in a directory, sorted.
static std::set<std::string> namesIn(const std::string &dir)
{
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *entry = readdir(d))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                names.insert(entry->d_name);
        closedir(d);
    }
    return names;
}

// A Mathematica string as the kernel peer prints it: a backslash doubled,
// characters beyond ASCII in UTF-8.
static std::string printedString(const std::string &s)
{
    std::string out = "\"";
    for (char c : s)
        out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out + "\"";
}

// File names with characters beyond ASCII, however the user typed them
// (\ooo, \:xxxx or the character itself), name their files in UTF-8, for
// every writer and loader; the answer repeats the name as it was sent.
// Names that no file can have answer $Failed and write nothing.
TEST(FileRequests, NamesBeyondAsciiNameTheirFiles)
{
    Program program;
    ASSERT_TRUE(program.start());
    ASSERT_EQ(resizeWindow(program, 32, 32), "{400, 400}");
    std::string path = sample("surface.3s");
    ASSERT_EQ(program.call(loadCall(path)), mstr(path));
    std::string dir = scratchPath("names");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    const std::string e = "\xc3\xa9", han = "\xe6\xbc\xa2";  // e acute and a CJK character
    // Each name typed in Mathematica (@ stands for the directory), and the
    // file it must name.
    struct Case {
        std::string call, file;
    } cases[] = {
        {"qxRawWritePOVRay[\"@/caf\\351_\\:6f22.pov\", \"qxs\", \"qxm\"]",
         "caf" + e + "_" + han + ".pov"},
        {"qxWrite3DMF[\"@/caf\\:00e9_" + han + ".3dmf\", 1, 1]", "caf" + e + "_" + han + ".3dmf"},
        {"qxWriteDXF[\"@/caf" + e + "_\\:6f22.dxf\", 0., 12, 0., 30.]",
         "caf" + e + "_" + han + ".dxf"},
        {"qxRawWriteVRML[\"@/" + han + "\\351.wrl\", 1, 0, \"qxs\", \"qxm\"]", han + e + ".wrl"},
        {"qxWriteOFF[\"@/back\\\\slash_caf\\351_\\:6f22.off\"]",
         "back\\slash_caf" + e + "_" + han + ".off"},
        {"qxWritePostScript[\"@/\\:6f22v.eps\", 0]", han + "v.eps"},
        {"qxWritePostScript[\"@/\\:6f22b.eps\", 1]", han + "b.eps"},
        {"qxRawWritePNG[\"@/\\351\\:6f22.png\", 1., 0]", e + han + ".png"},
        {"qxRawWriteDepthPNG[\"@/\\351\\:6f22d.png\", 1, 1., 0, 1.]", e + han + "d.png"},
        {"qxRawWriteSIRDS[\"@/\\351\\:6f22s.png\", 72, 3., 2.5, 0.333, 1, 1.]", e + han + "s.png"},
    };
    std::set<std::string> written;
    for (Case &c : cases) {
        c.call.replace(c.call.find('@'), 1, dir);
        EXPECT_EQ(program.call(c.call), printedString(dir + "/" + c.file)) << c.call;
        EXPECT_GT(readFile(dir + "/" + c.file).size(), 0u) << c.file;
        written.insert(c.file);
    }
    EXPECT_EQ(namesIn(dir), written);

    // The loaders, the names typed another way than they were written.
    writeTextFile(dir + "/" + e + han + ".3s", readFile(path));
    expectExchanges(program,
                    {
                        {"QxLoadOFF[\"" + dir + "/back\\\\slash_caf\\:00e9_" + han + ".off\"]",
                         printedString(dir + "/back\\slash_caf" + e + "_" + han + ".off")},
                        {"QxLoadDXF[\"" + dir + "/caf\\351_" + han + ".dxf\"]",
                         printedString(dir + "/caf" + e + "_" + han + ".dxf")},
                        {"QxLoad3Script[\"" + dir + "/\\:00e9\\:6f22.3s\"]",
                         printedString(dir + "/" + e + han + ".3s")},
                    });
    written.insert(e + han + ".3s");

    // 171 CJK characters are 513 bytes: too long, although fewer characters
    // than the limit; a NUL and half of a surrogate pair name no file.
    std::string tooLong;
    for (int i = 0; i < 171; i++)
        tooLong += "\\:6f22";
    for (const std::string &name :
         {tooLong, std::string("nul\\000.off"), std::string("\\:d800.off")}) {
        std::string quoted = "\"" + dir + "/" + name + "\"";
        expectExchanges(program,
                        {
                            {"qxWriteOFF[" + quoted + "]", "$Failed"},
                            {"qxRawWritePNG[" + quoted + ", 1., 0]", "$Failed"},
                            {"qxRawWritePOVRay[" + quoted + ", \"qxs\", \"qxm\"]", "$Failed"},
                            {"QxLoadOFF[" + quoted + "]", "$Failed"},
                        });
    }
    // An escape that lacks its digits is refused by the kernel before any
    // call is made, as Mathematica refuses it.
    EXPECT_EQ(program.call("qxWriteOFF[\"" + dir + "/caf\\:00g9.off\"]"),
              ":error bad character escape in a string");
    EXPECT_EQ(namesIn(dir), written);
}

// The DXF request writes with its own tube and sphere settings and leaves
// the window's as they were.
TEST(FileRequests, DxfSettingsHoldForTheCallOnly)
{
    Program program;
    ASSERT_TRUE(program.start());
    ASSERT_EQ(resizeWindow(program, 48, 48), "{400, 400}");
    std::string path = sample("lines.3s");
    ASSERT_EQ(program.call(loadCall(path)), mstr(path));
    settleFrame(program);
    std::string before = program.call("QxGetRasterImage[]");
    std::string plain = scratchPath("plain.dxf"), tubes = scratchPath("tubes.dxf");
    expectExchanges(
        program,
        {
            {"qxWriteDXF[" + mstr(plain) + ", 0., 12, 0., 30.]", mstr(plain)},
            {"qxWriteDXF[" + mstr(tubes) + ", 0.05, 8, 0.02, 45.]", mstr(tubes)},
            // Absurd segment counts are bounded as the graphics transfer bounds them.
            {"qxWriteDXF[" + mstr(scratchPath("many.dxf")) + ", 0.05, 2000000000, 0., 45.]",
             mstr(scratchPath("many.dxf"))},
        });
    EXPECT_EQ(program.call("QxGetRasterImage[]"), before);
    int plainFaces = occurrences(readFile(plain), "3DFACE"),
        tubeFaces = occurrences(readFile(tubes), "3DFACE");
    EXPECT_GT(tubeFaces, plainFaces);
    // Eight faces around each tube piece.
    EXPECT_EQ((tubeFaces - plainFaces) % 8, 0);
    EXPECT_LT(readFile(scratchPath("many.dxf")).size(), 64u << 20);
}
