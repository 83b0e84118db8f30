// The shipped samples exported by a filter run of the program, and every file
// opened by a real reader: POV-Ray renders the scene, Coin reads the VRML
// world, ezdxf audits the DXF drawing and assimp imports the DXF and OFF
// files. No file may carry "nan" or "inf".
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>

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
        printf("povray is not installed: POV-Ray files not rendered\n");
#ifdef QX_VRML_CHECK
    EXPECT_EQ(run(std::string(QX_VRML_CHECK) + " a.wrl", &log), 0) << what << "\n" << log;
#else
    printf("Coin (libcoin-dev) is not installed: VRML not read back\n");
#endif
    if (withDxfAudit) {
        if (system("/usr/bin/python3 -c 'import ezdxf' > /dev/null 2>&1") == 0) {
            EXPECT_EQ(run(std::string("/usr/bin/python3 ") + QX_SOURCE_DIR +
                              "/tests/writers_dxf_check.py a.dxf",
                          &log),
                      0)
                << what << "\n"
                << log;
        } else {
            printf("python3-ezdxf is not installed: DXF not audited\n");
        }
    }
    // assimp refuses a drawing without faces (lines without tube size).
    if (haveProgram("assimp") && readFile("a.dxf").find("3DFACE") != std::string::npos) {
        EXPECT_EQ(run("assimp info a.dxf", &log), 0) << what << "\n" << log;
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

// The OFF writer's file of the sample, read back by assimp.
TEST_P(Samples, OffExportImports)
{
    if (!haveProgram("assimp")) {
        GTEST_SKIP() << "assimp (assimp-utils) is not installed";
    }
    const std::string &script = GetParam();
    freeScene();
    ASSERT_EQ(read3Script(script.c_str()), 0) << script;
    if (!polygonList) {
        GTEST_SKIP() << "no polygons in " << script;
    }
    ASSERT_EQ(writeOFF("a.off"), 0);
    std::string log;
    EXPECT_EQ(run("assimp info a.off", &log), 0) << script << "\n" << log;
    EXPECT_FALSE(hasNonFinite(readFile("a.off")));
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
