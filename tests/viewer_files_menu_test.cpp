// The Files submenu on a real window: names from the export prefix, and the
// pictures of the window that the picture writers make of the current frame.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/scratch.h"
#include "tests/viewer_fixture.h"

class FilesMenuTest : public ::testing::Test {
protected:
    std::string dir;
    char savedPrefix[sizeof exportPrefix];

    void SetUp() override
    {
        startViewerTest();
        dir = makeScratchDir("qxfiles");
        ASSERT_FALSE(dir.empty());
        memcpy(savedPrefix, exportPrefix, sizeof exportPrefix);
        int a = testPoint(-1, -1, 0), b = testPoint(1, -1, 0), c = testPoint(1, 1, 0),
            d = testPoint(-1, 1, 0);
        testPrimitive(&polygonList, PRIM_POLYGON, {a, b, c, d}, {1, 1, 1});
        rebuildDisplay();
        displayScene();
    }
    void TearDown() override
    {
        clearTestScene();
        memcpy(exportPrefix, savedPrefix, sizeof exportPrefix);
        if (!removeScratch(dir))
            ADD_FAILURE() << "cannot remove " << dir;
    }

    static long fileSize(const std::string &path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
    }
};

// Reads a PNG's size and the RGB of one pixel (top-down row).
static bool readPNGPixel(const std::string &path, int x, int y, int *w, int *h, Rgb *pixel)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_png(png, info, PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_EXPAND, nullptr);
    *w = static_cast<int>(png_get_image_width(png, info));
    *h = static_cast<int>(png_get_image_height(png, info));
    int channels = png_get_channels(png, info);
    png_bytepp rows = png_get_rows(png, info);
    png_bytep p = rows[y] + static_cast<size_t>(x) * channels;
    *pixel = {p[0], channels >= 3 ? p[1] : p[0], channels >= 3 ? p[2] : p[0]};
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return true;
}

TEST_F(FilesMenuTest, PictureEntriesWriteThePrefixedFilesOfTheWindow)
{
    snprintf(exportPrefix, sizeof exportPrefix, "%s/shot", dir.c_str());
    onFilesMenu(108);  // Save PNG bitmap
    int w = 0, h = 0;
    Rgb centre;
    ASSERT_TRUE(readPNGPixel(dir + "/shot.png", 200, 200, &w, &h, &centre));
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 400);
    // The lit square fills the middle of the window.
    EXPECT_GT(centre.r + centre.g + centre.b, 250);

    onFilesMenu(105);  // Save EPS bitmap
    EXPECT_GT(fileSize(dir + "/shotbm.eps"), 400 * 400);
    onFilesMenu(104);  // Save PostScript file (vector, from feedback)
    EXPECT_GT(fileSize(dir + "/shot.eps"), 0);
}

static std::string fileText(const std::string &path)
{
    std::string text;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return text;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    fclose(f);
    return text;
}

// A picture picked right after the window was asked for a new size has that
// size and is the picture the window gives once it has settled; the window
// goes back to its size after.
TEST_F(FilesMenuTest, PicturesRightAfterAReshapeHaveTheNewSize)
{
    struct Case {
        int value;
        const char *suffix;
        int width, height;
    } cases[] = {{108, ".png", 300, 200}, {105, "bm.eps", 57, 43}, {108, ".png", 640, 480}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.suffix + std::to_string(c.width));
        askMainWindowSize(c.width, c.height);
        snprintf(exportPrefix, sizeof exportPrefix, "%s/now", dir.c_str());
        onFilesMenu(c.value);
        std::string now = fileText(dir + "/now" + c.suffix);
        for (int i = 0; i < 20; i++) {
            glutMainLoopEvent();
            usleep(5000);
        }
        snprintf(exportPrefix, sizeof exportPrefix, "%s/later", dir.c_str());
        onFilesMenu(c.value);
        EXPECT_TRUE(now == fileText(dir + "/later" + c.suffix))
            << "the picture taken at once differs";
        int w = 0, h = 0;
        Rgb centre;
        if (c.value == 108) {
            ASSERT_TRUE(readPNGPixel(dir + "/now.png", c.width / 2, c.height / 2, &w, &h, &centre));
        } else {
            sscanf(now.c_str() + now.find("%%BoundingBox:"), "%%%%BoundingBox: 0 0 %d %d", &w, &h);
        }
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
    askMainWindowSize(400, 400);
    int w, h;
    mainWindowPictureSize(&w, &h);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 400);
}

TEST_F(FilesMenuTest, EmptyPrefixGivesBareSuffixesInTheCurrentDirectory)
{
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    exportPrefix[0] = 0;
    onFilesMenu(108);
    EXPECT_GT(fileSize(dir + "/.png"), 0);
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(FilesMenuTest, LongestPrefixIsNotCut)
{
    // A prefix filling the whole buffer still gets its whole suffix.
    std::string prefix = dir + "/";
    prefix.append(sizeof exportPrefix - 1 - prefix.size(), 'p');
    memcpy(exportPrefix, prefix.c_str(), prefix.size() + 1);
    onFilesMenu(108);
    std::string name = prefix + ".png";
    if (name.size() - dir.size() - 1 <= 255) {  // the file system's name limit
        EXPECT_GT(fileSize(name), 0);
    }
}

TEST_F(FilesMenuTest, SceneEntriesWriteEachFormatUnderItsSuffix)
{
    snprintf(exportPrefix, sizeof exportPrefix, "%s/scene", dir.c_str());
    smoothShading = 1;
    onFilesMenu(101);
    EXPECT_GT(fileSize(dir + "/scenes.pov"), 0);
    EXPECT_EQ(fileSize(dir + "/scenef.pov"), -1);
    smoothShading = 0;
    onFilesMenu(101);  // the shading at the pick decides
    EXPECT_GT(fileSize(dir + "/scenef.pov"), 0);
    struct Case {
        int value;
        const char *suffix;
    } cases[] = {{102, ".3dmf"}, {103, ".wrl"}, {106, ".dxf"}, {107, ".off"}};
    for (const Case &c : cases) {
        onFilesMenu(c.value);
        EXPECT_GT(fileSize(dir + "/scene" + c.suffix), 0) << c.suffix;
    }
}

TEST_F(FilesMenuTest, OffWithoutPolygonsWritesNothing)
{
    clearTestScene();
    int a = testPoint(0, 0, 0), b = testPoint(1, 1, 1);
    testPrimitive(&lineList, PRIM_LINE, {a, b}, {1, 1, 1});
    rebuildDisplay();
    snprintf(exportPrefix, sizeof exportPrefix, "%s/lines", dir.c_str());
    onFilesMenu(107);
    EXPECT_EQ(fileSize(dir + "/lines.off"), -1);
    EXPECT_NE(lineList, nullptr);  // the scene stays
}

// What the menu entries print on standard error while they run.
static std::string stderrOf(int value)
{
    fflush(stderr);
    std::string path;
    int fd = makeScratchFile("qxstderr", &path);
    if (fd < 0)
        return "<no capture>";
    int kept = dup(2);
    dup2(fd, 2);
    onFilesMenu(value);
    fflush(stderr);
    dup2(kept, 2);
    close(kept);
    std::string text;
    char buffer[1024];
    ssize_t n;
    lseek(fd, 0, SEEK_SET);
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(fd);
    unlink(path.c_str());
    return text;
}

// The menu has no answer to give: an export that fails says so on standard
// error, naming the file and the cause; one that succeeds says nothing.
TEST_F(FilesMenuTest, FailedExportsSaySoOnStandardError)
{
    snprintf(exportPrefix, sizeof exportPrefix, "%s/missing/x", dir.c_str());
    struct Case {
        int value;
        const char *suffix;
    } cases[] = {{101, "f.pov"},  {102, ".3dmf"}, {103, ".wrl"}, {104, ".eps"},
                 {105, "bm.eps"}, {106, ".dxf"},  {107, ".off"}, {108, ".png"}};
    smoothShading = 0;
    for (const Case &c : cases) {
        std::string said = stderrOf(c.value);
        EXPECT_EQ(said, "Quorvex: " + dir + "/missing/x" + c.suffix +
                            " not written: No such file or directory\n")
            << c.value;
    }
    snprintf(exportPrefix, sizeof exportPrefix, "%s/fine", dir.c_str());
    for (const Case &c : cases) {
        EXPECT_EQ(stderrOf(c.value), "") << c.value;
        EXPECT_GT(fileSize(dir + "/fine" + c.suffix), 0) << c.suffix;
    }
}

// The menu's writers pass the one check of every file written: a file that
// leads to a texture file an earlier export wrote is refused, the failure
// said on standard error, the texture left byte for byte.
TEST_F(FilesMenuTest, NoEntryWritesOverATextureFileAnExportWrote)
{
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    const unsigned char pixels[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    textureList = newTexture(textureList, GL_RGB, 2, 2, pixels, 0);
    ASSERT_TRUE(textureList);
    sceneMapping = defaultTextureMapping(textureList);
    ASSERT_TRUE(sceneMapping);
    mapPolygonTextures(sceneMapping, polygonList);
    snprintf(exportPrefix, sizeof exportPrefix, "scene");
    smoothShading = 0;
    onFilesMenu(101);  // the texture file beside it, named by the session's counter
    const std::string texture = textureList->exportName, kept = fileText(texture);
    ASSERT_GT(kept.size(), 8u) << texture;
    ASSERT_EQ(symlink(texture.c_str(), "x.dxf"), 0);
    const std::string why =
        " not written: it is the texture file " + texture + " an earlier export wrote\n";
    snprintf(exportPrefix, sizeof exportPrefix, "%s",
             texture.substr(0, texture.size() - 4).c_str());
    EXPECT_EQ(stderrOf(108), "Quorvex: " + texture + why);  // Save PNG bitmap
    snprintf(exportPrefix, sizeof exportPrefix, "x");
    EXPECT_EQ(stderrOf(106), "Quorvex: x.dxf" + why);  // Save DXF file
    EXPECT_TRUE(fileText(texture) == kept);
    ASSERT_EQ(chdir(cwd), 0);
}
