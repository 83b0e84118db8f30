// Texture requests served by the real program: textures from rasters,
// bitmap display strings and PNG files, the list of loaded textures, and
// mappings onto the scene and onto meshes. The pixels a request made are
// checked in the PNG file that a POV-Ray export writes for the texture.
#include <fcntl.h>
#include <sys/file.h>

#include "formats/formats.h"
#include "tests/requests_fixture.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <functional>
#include <map>

static const char *SQUARE =
    "Polygon[{{-0.5, -0.5, 0.}, {0.5, -0.5, 0.}, {0.5, 0.5, 0.}, {-0.5, 0.5, 0.}}]";
static const char *PLANE_ARGS = "{0., 0., 0.}, {0., 0., 1.}, 0., {1., 1., 1.}, 1., 1.]";

static std::string mapCall(int target, int texture, int type, const char *args = PLANE_ARGS)
{
    return "qxRawMapTexture[" + std::to_string(target) + ", " + std::to_string(texture) + ", " +
           std::to_string(type) + ", " + args;
}

// Maps the texture onto the scene's polygons, exports POV-Ray with the
// texture files beside it in the scratch directory and reads the texture's
// file back. The POV-Ray writer numbers its texture files from 1 per run.
static DecodedPNG exportedTexture(Program &program, int textureId, int fileNumber)
{
    std::string pov = scratchPath(("t" + std::to_string(fileNumber) + ".pov").c_str());
    std::string prefix = scratchPath(("t" + std::to_string(fileNumber)).c_str());
    EXPECT_EQ(program.call(mapCall(0, textureId, 2)).rfind("{DoubleLeftArrow[QxScene3D[]", 0), 0u);
    EXPECT_EQ(
        program.call("qxRawWritePOVRay[" + mstr(pov) + ", " + mstr(prefix + "s") + ", \"m\"]"),
        mstr(pov));
    return readPNG(prefix + "stex" + std::to_string(fileNumber) + ".png");
}

// A netpbm picture as Mathematica sends it: three header lines, then the
// pixels top row first (printable bytes only, so the text needs no escapes).
static std::string bitmap(const std::string &header, const std::string &pixels)
{
    return "\"" + header + "\\n255\\n" + pixels + "\"";
}

// size x size pixels: a frame of `frame` pixels in one colour around another.
static std::string framedPixels(int size, int frame)
{
    std::string s;
    for (int r = 0; r < size; r++)
        for (int c = 0; c < size; c++) {
            bool border = r < frame || c < frame || r >= size - frame || c >= size - frame;
            s += border ? "AAA" : "BCD";
        }
    return s;
}

TEST(TextureRequests, RastersBitmapsAndTheTextureList)
{
    Program program;
    ASSERT_TRUE(program.start());
    ASSERT_EQ(program.call(show3D(std::string("{") + SQUARE + "}")).rfind("{QxScene3D[]", 0), 0u);
    std::string twelve = "{0., 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1., 1.}";
    expectExchanges(
        program,
        {
            {"QxGetTextureInformation[]", "{}"},
            {"qxRawPutRasterTexture[3, 2, 2, " + twelve + "]",
             "{QxTexture2D[1], 2, 2, QxRGBTexture}"},
            // Sizes that do not fit the values, or no size at all.
            {"qxRawPutRasterTexture[3, 2, 2, {0., 0., 0., 0., 0., 0., 0., 0., 0., 0., 0.}]",
             "$Failed"},
            {"qxRawPutRasterTexture[2, 2, 2, {0., 0., 0., 0., 0., 0., 0., 0.}]", "$Failed"},
            {"qxRawPutRasterTexture[1, -2, -3, {0., 0., 0., 0., 0., 0.}]", "$Failed"},
            {"qxRawPutRasterTexture[1, 0, 5, {}]", "$Failed"},
            // 65536 * 65536 wraps to 0 in an int; 3 * 2^31 - 3 * ... likewise.
            {"qxRawPutRasterTexture[1, 65536, 65536, {}]", "$Failed"},
            {"qxRawPutRasterTexture[3, 1431655766, 1, {0., 0.}]", "$Failed"},
            {"qxRawPutRasterTexture[1, 4, 1, {1., 0.5, -0.5, 2.}]",
             "{QxTexture2D[2], 4, 1, QxLuminantTexture}"},
            // Bitmap strings: the declared size must lie within the string.
            {"qxRawPutMathTexture[0, " + bitmap("P6\\n2 2", "AAABBBCCCDD") + "]", "$Failed"},
            {"qxRawPutMathTexture[0, " + bitmap("P6\\n0 2", "") + "]", "$Failed"},
            {"qxRawPutMathTexture[0, " + bitmap("P6\\n99999 99999", "AAA") + "]", "$Failed"},
            {"qxRawPutMathTexture[0, " + bitmap("P6\\n2147483647 2147483647", "AAA") + "]",
             "$Failed"},
            {"qxRawPutMathTexture[0, \"P6\\n2 2\"]", "$Failed"},
            {"qxRawPutMathTexture[0, " + bitmap("P6\\n64 64", framedPixels(64, 2)) + "]",
             "{QxTexture2D[3], 64, 64, QxRGBTexture}"},
            // Without the frame 60 by 60 remain, scaled to the power of two below.
            {"qxRawPutMathTexture[1, " + bitmap("P6\\n64 64", framedPixels(64, 2)) + "]",
             "{QxTexture2D[4], 32, 32, QxRGBTexture}"},
            {"qxRawPutMathTexture[1, " + bitmap("P6\\n2 1", "AAAAAA") + "]", "$Failed"},
            {"QxGetTextureInformation[]",
             "{{QxTexture2D[4], 32, 32, QxRGBTexture}, {QxTexture2D[3], 64, 64, QxRGBTexture}, "
             "{QxTexture2D[2], 4, 1, QxLuminantTexture}, {QxTexture2D[1], 2, 2, QxRGBTexture}}"},
        });

    // Values are |v| * 255, at most 255.
    DecodedPNG grey = exportedTexture(program, 2, 1);
    ASSERT_TRUE(grey.ok);
    ASSERT_EQ(grey.width, 4u);
    ASSERT_EQ(grey.channels, 1);
    EXPECT_EQ(std::vector<unsigned char>(grey.pixels.begin(), grey.pixels.end()),
              (std::vector<unsigned char>{255, 127, 127, 255}));
}

// The bitmap's top row is the picture's top: rows are turned bottom-up for
// the texture, and the exported file shows them the right way up again.
TEST(TextureRequests, BitmapRowsKeepTheirOrder)
{
    Program program;
    ASSERT_TRUE(program.start());
    program.call(show3D(std::string("{") + SQUARE + "}"));
    ASSERT_EQ(program.call("qxRawPutMathTexture[0, " + bitmap("P6\\n2 2", "AAABBBCCCDDD") + "]"),
              "{QxTexture2D[1], 2, 2, QxRGBTexture}");
    DecodedPNG png = exportedTexture(program, 1, 1);
    ASSERT_TRUE(png.ok);
    ASSERT_EQ(png.channels, 3);
    EXPECT_EQ(std::string(png.pixels.begin(), png.pixels.end()), "AAABBBCCCDDD");
}

TEST(TextureRequests, PngFiles)
{
    std::string path = scratchPath("eight_by_four.png");
    std::vector<unsigned char> pixels(8 * 4 * 3, 200);
    ASSERT_EQ(writeImagePNG(path.c_str(), 8, 4, 0x1907 /* GL_RGB */, pixels.data(), 0, 1.0), 1);
    Program program;
    ASSERT_TRUE(program.start());
    expectExchanges(
        program,
        {
            {"qxRawLoadPNGTexture[" + mstr(path) + ", 1.]", "{QxTexture2D[1], 8, 4, QxRGBTexture}"},
            {"qxRawLoadPNGTexture[" + mstr(scratchPath("missing.png")) + ", 1.]", "$Failed"},
            {"qxRawLoadPNGTexture[" + mstr(std::string(QX_EXAMPLES_DIR) + "/surface.off") + ", 1.]",
             "$Failed"},
            {"QxGetTextureInformation[]", "{{QxTexture2D[1], 8, 4, QxRGBTexture}}"},
        });
}

// Mappings onto the scene and onto a mesh; refused ones change nothing, in
// the window's picture either.
TEST(TextureRequests, Mappings)
{
    Program program;
    ASSERT_TRUE(program.start());
    resizeWindow(program, 48, 48);
    ASSERT_EQ(program.call(show3D(std::string("{") + SQUARE + ", " + meshPrimitive(3, 4) + "}"))
                  .rfind("{QxMesh3D[2]", 0),
              0u);
    std::string checker = "{1., 1., 1., 0., 0., 0., 0., 0., 0., 1., 1., 1.}";
    ASSERT_EQ(program.call("qxRawPutRasterTexture[3, 2, 2, " + checker + "]"),
              "{QxTexture2D[1], 2, 2, QxRGBTexture}");
    settleFrame(program);
    std::string plain = program.call("QxGetRasterImage[]");

    const char *twoMoves = "{0., 0.}, {0., 0., 1.}, 0., {1., 1., 1.}, 1., 1.]";
    const char *fourAxes = "{0., 0., 0.}, {0., 0., 1., 0.}, 0., {1., 1., 1.}, 1., 1.]";
    const char *noScale = "{0., 0., 0.}, {0., 0., 1.}, 0., {}, 1., 1.]";
    expectExchanges(program, {
                                 {mapCall(7, 1, 2), "$Failed"},  // no such mesh
                                 {mapCall(0, 9, 2), "$Failed"},  // no such texture
                                 {mapCall(-1, 1, 2), "$Failed"},
                                 {mapCall(0, -1, 2), "$Failed"},
                                 {mapCall(0, 1, 2, twoMoves), "$Failed"},
                                 {mapCall(0, 1, 2, fourAxes), "$Failed"},
                                 {mapCall(2, 1, 128, noScale), "$Failed"},
                             });
    EXPECT_EQ(program.call("QxGetRasterImage[]"), plain);

    expectExchanges(
        program,
        {
            {mapCall(0, 1, 2),
             "{DoubleLeftArrow[QxScene3D[], QxTexture2D[1]], QxPlaneMapping, {2, 2, QxRGBTexture}}"},
            {mapCall(2, 1, 128), "{DoubleLeftArrow[QxMesh3D[2], QxTexture2D[1]], QxMeshUVMapping, "
                                 "{2, 2, QxRGBTexture}}"},
            // A replaced mapping leaves its texture loaded; an unknown type maps
            // all the same and is named Null.
            {mapCall(2, 1, 3),
             "{DoubleLeftArrow[QxMesh3D[2], QxTexture2D[1]], Null, {2, 2, QxRGBTexture}}"},
            {mapCall(2, 1, 256), "{DoubleLeftArrow[QxMesh3D[2], QxTexture2D[1]], QxMeshVUMapping, "
                                 "{2, 2, QxRGBTexture}}"},
            {"QxGetTextureInformation[]", "{{QxTexture2D[1], 2, 2, QxRGBTexture}}"},
        });
    EXPECT_NE(program.call("QxGetRasterImage[]"), plain);

    // Both mappings reach the exports: the texture is written once, under the
    // polygons' prefix, and both shapes name it.
    std::string wrl = scratchPath("mapped.wrl");
    ASSERT_EQ(program.call("qxRawWriteVRML[" + mstr(wrl) + ", 1, 0, " + mstr(scratchPath("vs")) +
                           ", " + mstr(scratchPath("vm")) + "]"),
              mstr(wrl));
    EXPECT_TRUE(fileExists(scratchPath("vstex1.png")));
    std::string text = readFile(wrl);
    size_t first = text.find("vstex1.png");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(text.find("vstex1.png", first + 1), std::string::npos);
}

// Texture files named beyond ASCII: a PNG file loaded by a name with e acute
// and a CJK character, and texture prefixes holding them, which name the
// files an export writes. Bitmap strings carry bytes above 127 as characters
// up to 255, a backslash among them; a character beyond 255 is no picture.
TEST(TextureRequests, NamesAndBitmapsBeyondAscii)
{
    const std::string e = "\xc3\xa9", han = "\xe6\xbc\xa2";  // e acute and a CJK character
    std::string dir = scratchPath("names");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    std::vector<unsigned char> grey(8 * 4 * 3, 200);
    ASSERT_EQ(writeImagePNG((dir + "/caf" + e + han + ".png").c_str(), 8, 4, 0x1907 /* GL_RGB */,
                            grey.data(), 0, 1.0),
              1);
    Program program;
    ASSERT_TRUE(program.start());
    ASSERT_EQ(program.call(show3D(std::string("{") + SQUARE + "}")).rfind("{QxScene3D[]", 0), 0u);
    std::string longPrefix;
    for (int i = 0; i < 80; i++)  // fewer characters than a prefix may have, but 240 bytes
        longPrefix += "\\:6f22";
    std::string pov = dir + "/scene.pov";
    expectExchanges(
        program,
        {
            {"qxRawLoadPNGTexture[\"" + dir + "/caf\\351\\:6f22.png\", 1.]",
             "{QxTexture2D[1], 8, 4, QxRGBTexture}"},
            {"qxRawLoadPNGTexture[\"" + dir + "/caf" + e + han + ".png\", 1.]",
             "{QxTexture2D[2], 8, 4, QxRGBTexture}"},
            {"qxRawLoadPNGTexture[\"" + dir + "/caf\\000.png\", 1.]", "$Failed"},
            // Pixels E9 FF 80, 00 01 5C.
            {"qxRawPutMathTexture[0, \"P6\\n2 1\\n255\\n\\351\\377\\200\\000\\001\\\\\"]",
             "{QxTexture2D[3], 2, 1, QxRGBTexture}"},
            {"qxRawPutMathTexture[0, \"P6\\n2 1\\n255\\n\\:6f22AAAAA\"]", "$Failed"},
            {mapCall(0, 3, 2),
             "{DoubleLeftArrow[QxScene3D[], QxTexture2D[3]], QxPlaneMapping, {2, 1, QxRGBTexture}}"},
            {"qxRawWritePOVRay[" + mstr(pov) + ", \"" + dir + "/" + longPrefix + "\", \"m\"]",
             "$Failed"},
            {"qxRawWritePOVRay[" + mstr(pov) + ", \"" + dir + "/p\\351\\:6f22\", \"m\"]",
             mstr(pov)},
        });
    std::string texture = dir + "/p" + e + han + "tex1.png";
    DecodedPNG png = readPNG(texture);
    ASSERT_TRUE(png.ok) << texture;
    EXPECT_EQ(std::vector<unsigned char>(png.pixels.begin(), png.pixels.end()),
              (std::vector<unsigned char>{0xe9, 0xff, 0x80, 0x00, 0x01, 0x5c}));
    // The scene file names the texture file as it is named.
    EXPECT_NE(readFile(pov).find("png \"" + texture + "\""), std::string::npos);
}

// What a directory holds, for telling that nothing in it changed: each
// name with its link target, or its link count and bytes.
static std::map<std::string, std::string> folderState(const std::string &dir)
{
    std::map<std::string, std::string> state;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return state;
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name, path = dir + "/" + name;
        struct stat st;
        if (name == "." || name == ".." || lstat(path.c_str(), &st) != 0)
            continue;
        char target[512] = "";
        if (S_ISLNK(st.st_mode) && readlink(path.c_str(), target, sizeof target - 1) < 0)
            target[0] = '?';
        state[name] = S_ISLNK(st.st_mode) ? std::string("-> ") + target
                                          : std::to_string(st.st_nlink) + ": " + readFile(path);
    }
    closedir(d);
    return state;
}

// A refusal: $Failed with the message that names the scene file and why.
// Starts the program in dir, so that relative names are taken there, with
// polygons and a mesh shown. Checked by the caller with ASSERT_TRUE.
static bool startWithPolygonsAndMesh(Program &program, const std::string &dir)
{
    char here[4096];
    if (!getcwd(here, sizeof here) || chdir(dir.c_str()) != 0)
        return false;
    bool started = program.start();
    if (chdir(here) != 0 || !started)
        return false;
    return program.call(show3D(std::string("{") + SQUARE + ", " + meshPrimitive(3, 4) + "}"))
               .rfind("{QxMesh3D[2]", 0) == 0;
}

static std::string refusal(const char *head, const std::string &scene, const std::string &cause)
{
    return std::string("CompoundExpression[Set[MessageName[") + head +
           ", \"samefile\"], \"`1` not written: `2`.\"], Message[MessageName[" + head +
           ", \"samefile\"], \"" + scene + "\", \"" + cause + "\"], $Failed]";
}

// An export whose scene file would be one of its own texture files, or whose
// texture files would be one file, is refused before it writes anything,
// however the names are spelled: $Failed with the cause as a message, the
// older files as they were and nothing new beside them. A texture an
// earlier export wrote is only referred to, and two such never collide;
// but neither the scene file nor a new texture file is written over one.
TEST(TextureRequests, ExportsThatWouldWriteOverTheirOwnFilesAreRefused)
{
    std::string dir = scratchPath("collide"), via = scratchPath("collide-via");
    std::string e = "\xc3\xa9";  // e acute
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(symlink(dir.c_str(), via.c_str()), 0);
    // The older files: an earlier export's, and names leading to them.
    for (const char *name : {"qxstex1.png", "qxmtex1.png", "qxtex1.png", "s.pov", "s.wrl"})
        writeTextFile(dir + "/" + name, std::string("older ") + name + "\n");
    ASSERT_EQ(link((dir + "/qxstex1.png").c_str(), (dir + "/hard.pov").c_str()), 0);
    ASSERT_EQ(symlink("qxmtex1.png", (dir + "/soft.wrl").c_str()), 0);
    // Dangling links: each is followed as the writer follows it.
    ASSERT_EQ(symlink("newtex1.png", (dir + "/dangling.pov").c_str()), 0);
    ASSERT_EQ(symlink("fresh.wrl", (dir + "/lnktex1.png").c_str()), 0);
    const std::map<std::string, std::string> older = folderState(dir);

    // Relative names are taken in the program's directory: the folder.
    Program program;
    ASSERT_TRUE(startWithPolygonsAndMesh(program, dir));
    // Each with a texture of its own.
    ASSERT_EQ(program.call("qxRawPutRasterTexture[1, 2, 1, {0.2, 0.4}]"),
              "{QxTexture2D[1], 2, 1, QxLuminantTexture}");
    ASSERT_EQ(program.call("qxRawPutRasterTexture[1, 2, 1, {0.6, 0.8}]"),
              "{QxTexture2D[2], 2, 1, QxLuminantTexture}");
    ASSERT_EQ(program.call(mapCall(0, 1, 2)).rfind("{DoubleLeftArrow[QxScene3D[]", 0), 0u);
    ASSERT_EQ(program.call(mapCall(2, 2, 2)).rfind("{DoubleLeftArrow[QxMesh3D[2]", 0), 0u);

    // @ stands for the folder, ~ for the folder by its symbolic link. The
    // texture files are numbered from 1: a refused export numbers nothing.
    const std::string sceneIsTexture = "its texture file @/qxstex1.png would be the scene file";
    struct Case {
        std::string head, scene, prefixes, cause;
    } cases[] = {
        {"qxRawWritePOVRay", "@/qxstex1.png", "\"@/qxs\", \"@/qxm\"", sceneIsTexture},
        {"qxRawWritePOVRay", "@/./qxstex1.png", "\"@/qxs\", \"@/qxm\"", sceneIsTexture},
        {"qxRawWritePOVRay", "@//qxmtex1.png", "\"@/qxs\", \"@/qxm\"",
         "its texture file @/qxmtex1.png would be the scene file"},
        // The package's default prefix, relative names, and relative
        // against absolute.
        {"qxRawWritePOVRay", "qxstex1.png", "\"qxs\", \"qxm\"",
         "its texture file qxstex1.png would be the scene file"},
        {"qxRawWritePOVRay", "qxstex1.png", "\"@/qxs\", \"@/qxm\"", sceneIsTexture},
        {"qxRawWritePOVRay", "~/qxstex1.png", "\"@/qxs\", \"@/qxm\"", sceneIsTexture},
        {"qxRawWritePOVRay", "@/hard.pov", "\"@/qxs\", \"@/qxm\"", sceneIsTexture},
        {"qxRawWritePOVRay", "@/caf" + e + "tex1.png", "\"@/caf\\351\", \"@/qxm\"",
         "its texture file @/caf" + e + "tex1.png would be the scene file"},
        {"qxRawWritePOVRay", "@/s.pov", "\"@/qx\", \"@/qx\"",
         "its texture files @/qxtex1.png and @/qxtex1.png would be one file"},
        {"qxRawWritePOVRay", "@/s.pov", "\"qx\", \"~/qx\"",
         "its texture files qxtex1.png and ~/qxtex1.png would be one file"},
        {"qxRawWritePOVRay", "@/dangling.pov", "\"@/new\", \"@/qxm\"",
         "its texture file @/newtex1.png would be the scene file"},
        {"qxRawWriteVRML", "@/qxstex1.png", "1, 0, \"@/qxs\", \"@/qxm\"", sceneIsTexture},
        {"qxRawWriteVRML", "@/fresh.wrl", "1, 0, \"@/lnk\", \"@/qxm\"",
         "its texture file @/lnktex1.png would be the scene file"},
        {"qxRawWriteVRML", "@/soft.wrl", "1, 0, \"@/qxs\", \"@/qxm\"",
         "its texture file @/qxmtex1.png would be the scene file"},
        {"qxRawWriteVRML", "~/./qxmtex1.png", "1, 0, \"qxs\", \"qxm\"",
         "its texture file qxmtex1.png would be the scene file"},
        {"qxRawWriteVRML", "@/s.wrl", "1, 0, \"@/qx\", \"@/./qx\"",
         "its texture files @/qxtex1.png and @/./qxtex1.png would be one file"},
    };
    auto place = [&](std::string text) {
        for (size_t at; (at = text.find('@')) != std::string::npos;)
            text.replace(at, 1, dir);
        for (size_t at; (at = text.find('~')) != std::string::npos;)
            text.replace(at, 1, via);
        return text;
    };
    for (const Case &c : cases) {
        std::string call = c.head + "[\"" + place(c.scene) + "\", " + place(c.prefixes) + "]";
        EXPECT_EQ(program.call(call), refusal(c.head.c_str(), place(c.scene), place(c.cause)))
            << call;
        EXPECT_TRUE(folderState(dir) == older) << call;
    }

    // The same scene exported as it should be: the textures are written
    // under the numbers the refusals left, then only referred to from
    // another folder, where one prefix for both is no collision, as neither
    // is written. A scene file is still not written over one of them.
    std::string first = scratchPath("collide-first"), second = scratchPath("collide-second");
    ASSERT_EQ(mkdir(first.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(second.c_str(), 0755), 0);
    expectExchanges(program, {
                                 {"qxRawWritePOVRay[" + mstr(first + "/s.pov") + ", " +
                                      mstr(first + "/qxs") + ", " + mstr(first + "/qxm") + "]",
                                  mstr(first + "/s.pov")},
                                 {"qxRawWriteVRML[" + mstr(second + "/t.wrl") + ", 1, 0, " +
                                      mstr(second + "/qx") + ", " + mstr(second + "/qx") + "]",
                                  mstr(second + "/t.wrl")},
                             });
    std::map<std::string, std::string> written = folderState(first);
    EXPECT_EQ(written.size(), 3u);
    EXPECT_EQ(readPNG(first + "/qxstex1.png").pixels, (std::vector<unsigned char>{51, 102}));
    EXPECT_EQ(readPNG(first + "/qxmtex1.png").pixels, (std::vector<unsigned char>{153, 204}));
    EXPECT_EQ(folderState(second).size(), 1u);
    std::string world = readFile(second + "/t.wrl");
    EXPECT_NE(world.find(first + "/qxstex1.png"), std::string::npos);
    EXPECT_NE(world.find(first + "/qxmtex1.png"), std::string::npos);
    std::string over = first + "/qxmtex1.png";
    EXPECT_EQ(
        program.call("qxRawWritePOVRay[" + mstr(over) + ", \"qxs\", \"qxm\"]"),
        refusal("qxRawWritePOVRay", over, "its texture file " + over + " would be the scene file"));
    EXPECT_TRUE(folderState(first) == written);

    // Nor is a new texture file written over one that the export refers to:
    // here through a symbolic link beside it.
    ASSERT_EQ(program.call("qxRawPutRasterTexture[1, 2, 1, {1., 1.}]"),
              "{QxTexture2D[3], 2, 1, QxLuminantTexture}");
    ASSERT_EQ(program.call(mapCall(2, 3, 2)).rfind("{DoubleLeftArrow[QxMesh3D[2]", 0), 0u);
    ASSERT_EQ(symlink("qxstex1.png", (first + "/mtex2.png").c_str()), 0);
    written = folderState(first);
    std::string pov = second + "/u.pov";
    EXPECT_EQ(
        program.call("qxRawWritePOVRay[" + mstr(pov) + ", \"qxs\", " + mstr(first + "/m") + "]"),
        refusal("qxRawWritePOVRay", pov,
                "its texture files " + first + "/qxstex1.png and " + first +
                    "/mtex2.png would be one file"));
    EXPECT_TRUE(folderState(first) == written);
    EXPECT_EQ(folderState(second).size(), 1u);
    EXPECT_TRUE(folderState(dir) == older);
}

// A texture file an earlier export wrote is kept and referred to by later
// exports, also by those that do not refer to it themselves (a POV-Ray file
// leaves a grid-mapped mesh untextured): neither their scene file nor a new
// texture file of theirs is written over it, however it is spelled.
TEST(TextureRequests, NoExportWritesOverATextureFileAnEarlierExportWrote)
{
    std::string dir = scratchPath("kept-textures");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    // Relative names are taken in the program's directory: the folder.
    Program program;
    ASSERT_TRUE(startWithPolygonsAndMesh(program, dir));
    // The mesh with its texture on its grid.
    ASSERT_EQ(program.call("qxRawPutRasterTexture[1, 2, 1, {0.2, 0.4}]"),
              "{QxTexture2D[1], 2, 1, QxLuminantTexture}");
    ASSERT_EQ(program.call(mapCall(2, 1, 128)).rfind("{DoubleLeftArrow[QxMesh3D[2]", 0), 0u);
    ASSERT_EQ(program.call("qxRawWriteVRML[\"a.wrl\", 1, 0, \"qxs\", \"qxm\"]"), "\"a.wrl\"");
    const std::string kept = dir + "/qxmtex1.png";
    const DecodedPNG written = readPNG(kept);
    ASSERT_TRUE(written.ok);
    const std::map<std::string, std::string> older = folderState(dir);
    const std::string overScene = "it is the texture file qxmtex1.png an earlier export wrote";
    struct Case {
        std::string head, scene, rest, cause;
    } cases[] = {
        {"qxRawWritePOVRay", "qxmtex1.png", "\"qxs\", \"qxm\"", overScene},
        {"qxRawWritePOVRay", dir + "/./qxmtex1.png", "\"qxs\", \"qxm\"", overScene},
        {"qxRawWriteVRML", "./qxmtex1.png", "1, 0, \"qxs\", \"qxm\"",
         "its texture file qxmtex1.png would be the scene file"},
    };
    for (const Case &c : cases) {
        std::string call = c.head + "[" + mstr(c.scene) + ", " + c.rest + "]";
        EXPECT_EQ(program.call(call), refusal(c.head.c_str(), c.scene, c.cause)) << call;
        EXPECT_TRUE(folderState(dir) == older) << call;
    }
    // A new texture of the polygons, which the POV-Ray file would name
    // qxmtex1.png.
    ASSERT_EQ(program.call("qxRawPutRasterTexture[1, 2, 1, {0.9, 0.9}]"),
              "{QxTexture2D[2], 2, 1, QxLuminantTexture}");
    ASSERT_EQ(program.call(mapCall(0, 2, 2)).rfind("{DoubleLeftArrow[QxScene3D[]", 0), 0u);
    EXPECT_EQ(program.call("qxRawWritePOVRay[\"b.pov\", \"qxm\", \"qxm\"]"),
              refusal("qxRawWritePOVRay", "b.pov",
                      "texture file qxmtex1.png: it is the texture file qxmtex1.png an earlier "
                      "export wrote"));
    EXPECT_TRUE(folderState(dir) == older);
    // The file is still the texture, and a later export refers to it.
    EXPECT_EQ(readPNG(kept).pixels, written.pixels);
    ASSERT_EQ(program.call("qxRawWriteVRML[\"c.wrl\", 1, 0, \"qxs\", \"qxm\"]"), "\"c.wrl\"");
    EXPECT_NE(readFile(dir + "/c.wrl").find("\"qxmtex1.png\""), std::string::npos);
    EXPECT_EQ(readPNG(kept).pixels, written.pixels);
}

// An older texture file that another program holds locked is still kept
// aside while the export places the new one, and nothing is left beside the
// two files the export writes.
TEST(TextureRequests, AnOlderTextureLockedByAnotherProgramIsReplacedCleanly)
{
    std::string dir = scratchPath("locked-older");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    writeTextFile(dir + "/qxstex1.png", "older\n");
    int held = open((dir + "/qxstex1.png").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    Program program;
    ASSERT_TRUE(program.start());
    ASSERT_EQ(program.call(show3D(std::string("{") + SQUARE + "}")).rfind("{", 0), 0u);
    ASSERT_EQ(program.call("qxRawPutRasterTexture[1, 2, 1, {0.2, 0.4}]"),
              "{QxTexture2D[1], 2, 1, QxLuminantTexture}");
    ASSERT_EQ(program.call(mapCall(0, 1, 2)).rfind("{DoubleLeftArrow[QxScene3D[]", 0), 0u);
    for (int round = 0; round < 2; round++) {
        std::string scene = dir + "/s" + std::to_string(round) + ".pov";
        EXPECT_EQ(program.call("qxRawWritePOVRay[" + mstr(scene) + ", " + mstr(dir + "/qxs") +
                               ", " + mstr(dir + "/qxm") + "]"),
                  mstr(scene));
    }
    close(held);
    std::map<std::string, std::string> written = folderState(dir);
    EXPECT_EQ(written.size(), 3u);  // s0.pov, s1.pov and the texture
    EXPECT_EQ(readPNG(dir + "/qxstex1.png").pixels, (std::vector<unsigned char>{51, 102}));
}

// Starts the program in dir with the scene's polygons textured and writes
// a.pov there: the texture file qxstex1.png is kept from then on. Checked
// by the caller with ASSERT_TRUE.
static bool startWithKeptTexture(Program &program, const std::string &dir)
{
    return startWithPolygonsAndMesh(program, dir) &&
           program.call("qxRawPutRasterTexture[1, 2, 1, {0.2, 0.4}]") ==
               "{QxTexture2D[1], 2, 1, QxLuminantTexture}" &&
           program.call(mapCall(0, 1, 2)).rfind("{DoubleLeftArrow[QxScene3D[]", 0) == 0 &&
           program.call("qxRawWritePOVRay[\"a.pov\", \"qxs\", \"qxm\"]") == "\"a.pov\"" &&
           readPNG(dir + "/qxstex1.png").ok;
}

// No request of any kind writes over a texture file an earlier export
// wrote, whichever name leads to it: each answers $Failed, says on the
// standard error stream which file and why, and leaves the folder, the
// texture byte for byte, as it was.
TEST(TextureRequests, EveryWriterRefusesATextureFileAnEarlierExportWrote)
{
    std::string dir = scratchPath("gate"), errors = scratchPath("gate-stderr.txt");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    CapturedStderr captured(errors);
    Program program;
    ASSERT_TRUE(startWithKeptTexture(program, dir));
    ASSERT_EQ(symlink("qxstex1.png", (dir + "/soft.png").c_str()), 0);
    ASSERT_EQ(link((dir + "/qxstex1.png").c_str(), (dir + "/hard.png").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    const std::string kept = readFile(dir + "/qxstex1.png");
    const std::map<std::string, std::string> before = folderState(dir);
    const char *requests[] = {
        "qxWriteDXF[@, 0., 12, 0., 30.]",
        "qxWrite3DMF[@, 1, 1]",
        "qxWriteOFF[@]",
        "qxRawWritePNG[@, 1., 0]",
        "qxWritePostScript[@, 0]",
        "qxWritePostScript[@, 1]",
        "qxRawWriteDepthPNG[@, 1, 1., 0, 1.]",
        "qxRawWriteSIRDS[@, 72, 3., 2.5, 0.333, 1, 1.]",
    };
    const std::string names[] = {"qxstex1.png",        "./qxstex1.png", "sub/../qxstex1.png",
                                 dir + "/qxstex1.png", "soft.png",      "hard.png"};
    size_t seen = readFile(errors).size();
    for (const char *request : requests)
        for (const std::string &name : names) {
            std::string call = request;
            call.replace(call.find('@'), 1, mstr(name));
            SCOPED_TRACE(call);
            EXPECT_EQ(program.call(call), "$Failed");
            std::string said = readFile(errors).substr(seen);
            seen += said.size();
            EXPECT_EQ(said, "Quorvex: " + name +
                                " not written: it is the texture file qxstex1.png an earlier "
                                "export wrote\n");
            EXPECT_TRUE(readFile(dir + "/qxstex1.png") == kept);
            EXPECT_TRUE(folderState(dir) == before);
        }
    // Any other file is written as before, and the texture is still referred to.
    EXPECT_EQ(program.call("qxWriteDXF[\"b.dxf\", 0., 12, 0., 30.]"), "\"b.dxf\"");
    EXPECT_EQ(program.call("qxRawWritePOVRay[\"b.pov\", \"qxs\", \"qxm\"]"), "\"b.pov\"");
    EXPECT_NE(readFile(dir + "/b.pov").find("png \"qxstex1.png\""), std::string::npos);
    EXPECT_TRUE(readFile(dir + "/qxstex1.png") == kept);
    program.stop();
    unlink(errors.c_str());
}

// A kept texture file that is gone, or is another file by now, is written
// again under its name by the next export that refers to it, the same file
// as the first; one that is still the file written is only referred to.
// Where it cannot be written again the export fails and names it.
TEST(TextureRequests, AKeptTextureThatIsGoneOrChangedIsWrittenAgain)
{
    std::string dir = scratchPath("rewrite"), errors = scratchPath("rewrite-stderr.txt");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    CapturedStderr captured(errors);
    Program program;
    ASSERT_TRUE(startWithKeptTexture(program, dir));
    const std::string texture = dir + "/qxstex1.png", first = readFile(texture);
    auto inode = [&] {
        struct stat st;
        return stat(texture.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    struct Change {
        const char *what;
        std::function<void()> make;
    } changes[] = {
        {"removed", [&] { unlink(texture.c_str()); }},
        {"truncated and rewritten", [&] { writeTextFile(texture, "another file\n"); }},
        {"replaced by another file",
         [&] {
             writeTextFile(dir + "/other", "replaced\n");
             rename((dir + "/other").c_str(), texture.c_str());
         }},
        {"changed in place, same size",
         [&] {
             int fd = open(texture.c_str(), O_WRONLY | O_CLOEXEC);
             if (fd >= 0) {
                 EXPECT_EQ(pwrite(fd, "x", 1, 20), 1);
                 // A time of its own, whatever the clock's grain.
                 struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
                 EXPECT_EQ(futimens(fd, times), 0);
                 close(fd);
             }
         }},
    };
    int round = 0;
    for (const Change &change : changes) {
        SCOPED_TRACE(change.what);
        change.make();
        for (const char *head : {"qxRawWritePOVRay", "qxRawWriteVRML"}) {
            bool pov = std::string(head) == "qxRawWritePOVRay";
            std::string scene = "s" + std::to_string(round++) + (pov ? ".pov" : ".wrl");
            std::string call = std::string(head) + "[" + mstr(scene) + (pov ? ", " : ", 1, 0, ") +
                               "\"qxs\", \"qxm\"]";
            EXPECT_EQ(program.call(call), mstr(scene)) << call;
            EXPECT_TRUE(readFile(texture) == first) << call;
            EXPECT_NE(readFile(dir + "/" + scene).find("\"qxstex1.png\""), std::string::npos);
            // The second export finds the file as the first wrote it.
            if (pov)
                change.make();
        }
    }
    ino_t written = inode();
    EXPECT_EQ(program.call("qxRawWritePOVRay[\"t.pov\", \"qxs\", \"qxm\"]"), "\"t.pov\"");
    EXPECT_EQ(inode(), written);

    // A folder in its place: the export fails, naming the texture.
    ASSERT_EQ(unlink(texture.c_str()), 0);
    ASSERT_EQ(mkdir(texture.c_str(), 0755), 0);
    size_t seen = readFile(errors).size();
    EXPECT_EQ(program.call("qxRawWritePOVRay[\"u.pov\", \"qxs\", \"qxm\"]"), "$Failed");
    EXPECT_EQ(readFile(errors).substr(seen), "Quorvex: u.pov not written: texture file "
                                             "qxstex1.png: " +
                                                 std::string(strerror(EISDIR)) + "\n");
    EXPECT_FALSE(fileExists(dir + "/u.pov"));
    ASSERT_EQ(rmdir(texture.c_str()), 0);
    EXPECT_EQ(program.call("qxRawWritePOVRay[\"u.pov\", \"qxs\", \"qxm\"]"), "\"u.pov\"");
    EXPECT_TRUE(readFile(texture) == first);
    program.stop();
    unlink(errors.c_str());
}
