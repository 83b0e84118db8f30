// The shipped samples exported by a filter run of the program, and every file
// opened by a real reader: POV-Ray renders the scene, Coin reads the VRML
// world, ezdxf audits the DXF drawing and assimp imports the DXF and OFF
// files; the OFF file's faces are counted by a reader that honours its
// comments. No file may carry "nan" or "inf".
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "formats/formats.h"
#include "tests/writers_scene.h"

using namespace wtest;

static std::vector<std::string> samples(const char *suffix)
{
    std::vector<std::string> names;
    DIR *dir = opendir(QX_EXAMPLES_DIR);
    if (!dir)
        return names;
    while (dirent *e = readdir(dir)) {
        std::string name = e->d_name;
        if (name.size() > strlen(suffix) &&
            name.compare(name.size() - strlen(suffix), strlen(suffix), suffix) == 0)
            names.push_back(std::string(QX_EXAMPLES_DIR) + "/" + name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

static void checkExports(const std::string &what, bool withDxfAudit)
{
    std::string log;
    for (const char *file : {"a.pov", "a.dxf", "a.3dmf", "a.wrl"}) {
        std::string text = readFile(file);
        EXPECT_FALSE(text.empty()) << what << " " << file;
        EXPECT_FALSE(hasNonFinite(text)) << what << " " << file;
    }
    if (haveProgram("povray"))
        EXPECT_TRUE(povrayRenders("a.pov", &log)) << what << "\n" << log;
    else
        notChecked("POV-Ray renders the POV-Ray files", "povray");
#ifdef QX_VRML_CHECK
    EXPECT_EQ(run(std::string(QX_VRML_CHECK) + " a.wrl", &log), 0) << what << "\n" << log;
#else
    notChecked("Coin's VRML reader reads the worlds", "Coin (libcoin-dev)");
#endif
    if (withDxfAudit) {
        if (haveEzdxf()) {
            EXPECT_EQ(run(std::string("/usr/bin/python3 ") + QX_SOURCE_DIR +
                              "/tests/writers_dxf_check.py a.dxf",
                          &log),
                      0)
                << what << "\n"
                << log;
        } else {
            notChecked("ezdxf opens and audits the DXF drawing", "python3-ezdxf");
        }
    }
    // assimp refuses a drawing without faces (lines without tube size).
    if (readFile("a.dxf").find("3DFACE") != std::string::npos) {
        if (haveProgram("assimp"))
            EXPECT_EQ(run("assimp info a.dxf", &log), 0) << what << "\n" << log;
        else
            notChecked("assimp imports the DXF drawings", "assimp (assimp-utils)");
    }
}

class Samples : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        dir = enterTempDir();
        ASSERT_FALSE(dir.empty());
    }
    std::string dir;
};

TEST_P(Samples, FilterRunExportsReadably)
{
    if (!getenv("DISPLAY")) {
        GTEST_SKIP() << "no X display: the program needs one to start";
    }
    const std::string &script = GetParam();
    const char *variants[] = {
        "",
        "+qxs -qxts 0.03 -qxps 0.5",  // smooth, tubes as extrusions, spheres
        "-qxts 0.03 -qxta 60 -qxue",  // tubes as faces, wider bend limit
    };
    for (const char *variant : variants) {
        std::string cmd = std::string(QX_PROGRAM) + " -qxfile " + script + " +qxno " + variant +
                          " -qxpov a.pov -qxdxf a.dxf -qx3dm a.3dmf -qxwrl a.wrl";
        std::string log;
        ASSERT_EQ(run(cmd, &log), 0) << cmd << "\n" << log;
        // The slow DXF audit once per sample.
        checkExports(script + " " + variant, variant[0] == 0);
    }
}

// The faces of an OFF file as a reader that honours comments counts them:
// "#" starts a comment to the end of its line, blank lines are passed over.
// -1 when the file does not hold the vertices and faces its header
// announces, each face a count and that many vertex numbers of the file.
static long offFaceCount(const std::string &path)
{
    std::istringstream in(readFile(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        line = line.substr(0, line.find('#'));
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            lines.push_back(line);
    }
    long vertices = -1, faces = -1;
    if (lines.size() < 2 || lines[0].compare(0, 3, "OFF") != 0 ||
        !(std::istringstream(lines[1]) >> vertices >> faces) || vertices < 0 || faces < 0 ||
        lines.size() != static_cast<size_t>(2 + vertices + faces))
        return -1;
    for (long f = 0; f < faces; f++) {
        std::istringstream face(lines[2 + vertices + f]);
        long n = 0, v = 0;
        if (!(face >> n) || n < 3)
            return -1;
        for (long k = 0; k < n; k++)
            if (!(face >> v) || v < 0 || v >= vertices)
                return -1;
        if (face >> v)
            return -1;
    }
    return faces;
}

// The OFF writer's file of the sample holds every polygon of the scene as a
// face, counted past the writer's comment lines; assimp opens it. A sample
// without polygons gives no file.
TEST_P(Samples, OffExportImports)
{
    const std::string &script = GetParam();
    freeScene();
    ASSERT_EQ(read3Script(script.c_str()), 0) << script;
    if (!polygonList) {
        // OFF holds only polygons: the writer refuses and leaves no file.
        EXPECT_EQ(writeOFF("a.off"), 1) << script;
        EXPECT_NE(access("a.off", F_OK), 0) << script;
        return;
    }
    long polygons = 0;
    for (LinePolyList *p = polygonList; p; p = p->next)
        polygons += p->count >= 3;
    ASSERT_EQ(writeOFF("a.off"), 0);
    EXPECT_EQ(offFaceCount("a.off"), polygons) << script;
    EXPECT_FALSE(hasNonFinite(readFile("a.off")));
    // assimp 5.2 drops the face after a comment line: only its opening is
    // checked here, the count above.
    if (haveProgram("assimp")) {
        std::string log;
        EXPECT_EQ(run("assimp info a.off", &log), 0) << script << "\n" << log;
    } else {
        notChecked("assimp opens the OFF file", "assimp (assimp-utils)");
    }
}

static std::string sampleName(const ::testing::TestParamInfo<std::string> &info)
{
    std::string name = info.param.substr(info.param.rfind('/') + 1);
    name = name.substr(0, name.find('.'));
    for (char &c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Shipped, Samples, ::testing::ValuesIn(samples(".3s")), sampleName);
