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
static bool startWithPolygonsAndMesh(Program &program, const std::string &dir,
                                     std::vector<std::string> args = {})
{
    char here[4096];
    if (!getcwd(here, sizeof here) || chdir(dir.c_str()) != 0)
        return false;
    bool started = program.start(args);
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

// An export whose scene file would be one of its own texture files is
// refused before it writes anything, however the names are spelled: $Failed
// with the cause as a message, the older files as they were and nothing new
// beside them. A texture an earlier export wrote is only referred to, and
// two such never collide; the scene file is not written over one, and a
// new texture file takes the next name instead of one of them, or one that
// another texture of the export takes.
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
        {"qxRawWritePOVRay", "@/dangling.pov", "\"@/new\", \"@/qxm\"",
         "its texture file @/newtex1.png would be the scene file"},
        {"qxRawWriteVRML", "@/qxstex1.png", "1, 0, \"@/qxs\", \"@/qxm\"", sceneIsTexture},
        {"qxRawWriteVRML", "@/soft.wrl", "1, 0, \"@/qxs\", \"@/qxm\"",
         "its texture file @/qxmtex1.png would be the scene file"},
        // A relative prefix names files in the scene file's folder.
        {"qxRawWriteVRML", "~/./qxmtex1.png", "1, 0, \"qxs\", \"qxm\"",
         "its texture file ~/./qxmtex1.png would be the scene file"},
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

    // Nor is a new texture file written over one that the export refers to,
    // here through a symbolic link beside it: it takes the next name.
    ASSERT_EQ(program.call("qxRawPutRasterTexture[1, 2, 1, {1., 1.}]"),
              "{QxTexture2D[3], 2, 1, QxLuminantTexture}");
    ASSERT_EQ(program.call(mapCall(2, 3, 2)).rfind("{DoubleLeftArrow[QxMesh3D[2]", 0), 0u);
    ASSERT_EQ(symlink("qxstex1.png", (first + "/mtex2.png").c_str()), 0);
    written = folderState(first);
    std::string pov = second + "/u.pov";
    EXPECT_EQ(
        program.call("qxRawWritePOVRay[" + mstr(pov) + ", \"qxs\", " + mstr(first + "/m") + "]"),
        mstr(pov));
    EXPECT_NE(readFile(pov).find("png \"" + first + "/mtex3.png\""), std::string::npos);
    EXPECT_EQ(readPNG(first + "/mtex3.png").pixels, (std::vector<unsigned char>{255, 255}));
    written["mtex3.png"] = folderState(first)["mtex3.png"];
    EXPECT_TRUE(folderState(first) == written);
    EXPECT_EQ(folderState(second).size(), 2u);

    // One prefix for both kinds, however spelled: the meshes' new texture
    // takes the number after the one the polygons' new texture takes.
    ASSERT_EQ(program.call("qxRawPutRasterTexture[1, 2, 1, {0.2, 0.2}]"),
              "{QxTexture2D[4], 2, 1, QxLuminantTexture}");
    ASSERT_EQ(program.call("qxRawPutRasterTexture[1, 2, 1, {0.4, 0.4}]"),
              "{QxTexture2D[5], 2, 1, QxLuminantTexture}");
    ASSERT_EQ(program.call(mapCall(0, 4, 2)).rfind("{DoubleLeftArrow[QxScene3D[]", 0), 0u);
    ASSERT_EQ(program.call(mapCall(2, 5, 2)).rfind("{DoubleLeftArrow[QxMesh3D[2]", 0), 0u);
    std::string third = scratchPath("collide-third"), thirdVia = scratchPath("collide-third-via");
    ASSERT_EQ(mkdir(third.c_str(), 0755), 0);
    ASSERT_EQ(symlink(third.c_str(), thirdVia.c_str()), 0);
    std::string wrl = third + "/s.wrl";
    EXPECT_EQ(program.call("qxRawWriteVRML[" + mstr(wrl) + ", 1, 0, \"qx\", " +
                           mstr(thirdVia + "/./qx") + "]"),
              mstr(wrl));
    world = readFile(wrl);
    EXPECT_NE(world.find("url \"qxtex1.png\""), std::string::npos) << world;
    EXPECT_NE(world.find("url \"" + thirdVia + "/./qxtex2.png\""), std::string::npos) << world;
    EXPECT_EQ(readPNG(third + "/qxtex1.png").pixels, (std::vector<unsigned char>{51, 51}));
    EXPECT_EQ(readPNG(third + "/qxtex2.png").pixels, (std::vector<unsigned char>{102, 102}));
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
    // qxmtex1.png, takes the next name.
    ASSERT_EQ(program.call("qxRawPutRasterTexture[1, 2, 1, {0.9, 0.9}]"),
              "{QxTexture2D[2], 2, 1, QxLuminantTexture}");
    ASSERT_EQ(program.call(mapCall(0, 2, 2)).rfind("{DoubleLeftArrow[QxScene3D[]", 0), 0u);
    EXPECT_EQ(program.call("qxRawWritePOVRay[\"b.pov\", \"qxm\", \"qxm\"]"), "\"b.pov\"");
    EXPECT_NE(readFile(dir + "/b.pov").find("png \"qxmtex2.png\""), std::string::npos);
    EXPECT_EQ(readPNG(dir + "/qxmtex2.png").pixels, (std::vector<unsigned char>{229, 229}));
    // The file is still the texture, and a later export refers to it.
    EXPECT_TRUE(readFile(kept) == older.at("qxmtex1.png").substr(3));
    ASSERT_EQ(program.call("qxRawWriteVRML[\"c.wrl\", 1, 0, \"qxs\", \"qxm\"]"), "\"c.wrl\"");
    EXPECT_NE(readFile(dir + "/c.wrl").find("\"qxmtex1.png\""), std::string::npos);
    EXPECT_NE(readFile(dir + "/c.wrl").find("\"qxmtex2.png\""), std::string::npos);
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

// The texture files a scene file refers to, in order: POV-Ray's image maps
// and VRML's urls (our scratch names hold no quotes).
static std::vector<std::string> textureReferences(const std::string &scene)
{
    std::vector<std::string> names;
    std::string text = readFile(scene);
    for (const char *key : {"png \"", "url \""})
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
            at += strlen(key);
            names.push_back(text.substr(at, text.find('"', at) - at));
        }
    return names;
}

// The scene refers to the names given, in order, and each leads from the
// scene file's own folder to a PNG file of the grey pixels given.
static void expectReferences(const std::string &scene, const std::vector<std::string> &names,
                             const std::vector<std::vector<unsigned char>> &pixels)
{
    SCOPED_TRACE(scene);
    ASSERT_EQ(textureReferences(scene), names) << readFile(scene);
    std::string folder = scene.substr(0, scene.rfind('/') + 1);
    for (size_t i = 0; i < names.size(); i++) {
        std::string file = names[i][0] == '/' ? names[i] : folder + names[i];
        DecodedPNG png = readPNG(file);
        EXPECT_TRUE(png.ok) << file;
        EXPECT_EQ(png.pixels, pixels[i]) << file;
    }
}

// A raster texture of two grey pixels, its id asked for; mapped onto the
// polygons (target 0) or the mesh (2).
static bool mapGrey(Program &program, int id, double grey, int target)
{
    std::string g = std::to_string(grey);
    return program.call("qxRawPutRasterTexture[1, 2, 1, {" + g + ", " + g + "}]") ==
               "{QxTexture2D[" + std::to_string(id) + "], 2, 1, QxLuminantTexture}" &&
           program.call(mapCall(target, id, 2)).rfind("{DoubleLeftArrow", 0) == 0;
}

static std::vector<unsigned char> grey(int value)
{
    return {static_cast<unsigned char>(value), static_cast<unsigned char>(value)};
}

// The texture files of a POV-Ray or VRML export go beside the scene file
// and are named so that they land on no file the session holds: another
// texture's file (of another writer with its own count), a file the
// session loaded (a texture or a scene), the texture the command line
// reads, a link's name, wherever the scene file goes. A file name the user
// gives is the user's to write.
TEST(TextureRequests, TextureFilesGoBesideTheirSceneUnderFreeNames)
{
    const std::string root = scratchPath("beside");
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    struct Case {
        const char *what;
        std::function<void(Program &, const std::string &dir)> run;
    } cases[] = {
        {"VRML after POV-Ray, new textures",
         [](Program &program, const std::string &dir) {
             ASSERT_TRUE(mapGrey(program, 1, 0.2, 0) && mapGrey(program, 2, 0.4, 2));
             ASSERT_EQ(program.call("qxRawWritePOVRay[\"a.pov\", \"qxs\", \"qxm\"]"), "\"a.pov\"");
             ASSERT_TRUE(mapGrey(program, 3, 0.6, 0) && mapGrey(program, 4, 0.8, 2));
             ASSERT_EQ(program.call("qxRawWriteVRML[\"b.wrl\", 1, 0, \"qxs\", \"qxm\"]"),
                       "\"b.wrl\"");
             expectReferences(dir + "/a.pov", {"qxstex1.png", "qxmtex1.png"},
                              {grey(51), grey(102)});
             expectReferences(dir + "/b.wrl", {"qxstex2.png", "qxmtex2.png"},
                              {grey(153), grey(204)});
         }},
        {"the same textures into sub/, ../ and an absolute folder",
         [&root](Program &program, const std::string &dir) {
             ASSERT_TRUE(mapGrey(program, 1, 0.2, 0) && mapGrey(program, 2, 0.4, 2));
             std::string elsewhere = root + "/elsewhere";
             ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
             ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
             for (const std::string &scene : {std::string("sub/s"), std::string("../up"),
                                              elsewhere + "/s", std::string("sub/../sub/t")})
                 for (const char *type : {".pov", ".wrl"}) {
                     std::string name = scene + type, call;
                     call = type[1] == 'p'
                                ? "qxRawWritePOVRay[" + mstr(name) + ", \"qxs\", \"qxm\"]"
                                : "qxRawWriteVRML[" + mstr(name) + ", 1, 0, \"qxs\", \"qxm\"]";
                     ASSERT_EQ(program.call(call), mstr(name));
                     expectReferences(name[0] == '/' ? name : dir + "/" + name,
                                      {"qxstex1.png", "qxmtex1.png"}, {grey(51), grey(102)});
                 }
             // Nothing in the program's own folder; nothing else beside the scenes.
             EXPECT_EQ(folderState(dir).size(), 1u);
             EXPECT_EQ(folderState(dir + "/sub").size(), 6u);
             EXPECT_EQ(folderState(elsewhere).size(), 4u);
         }},
        {"a texture file and a scene file the session loaded",
         [](Program &program, const std::string &dir) {
             // A picture of the user's under the name of a texture file, as
             // an earlier session may have left it, and a scene likewise.
             std::vector<unsigned char> picture(100 * 50 * 3, 70);
             ASSERT_EQ(writeImagePNG((dir + "/qxstex1.png").c_str(), 100, 50, 0x1907,
                                     picture.data(), 0, 1.0),
                       1);
             writeTextFile(dir + "/qxmtex1.png", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
             const std::map<std::string, std::string> before = folderState(dir);
             EXPECT_EQ(program.call("QxLoadOFF[\"qxmtex1.png\"]"), "\"qxmtex1.png\"");
             std::string shown =
                 program.call(show3D(std::string("{") + SQUARE + ", " + meshPrimitive(3, 4) + "}"));
             ASSERT_EQ(shown.rfind("{QxMesh3D[", 0), 0u) << shown;
             int mesh = atoi(shown.c_str() + strlen("{QxMesh3D["));
             ASSERT_EQ(program.call("qxRawLoadPNGTexture[\"qxstex1.png\", 1.]"),
                       "{QxTexture2D[1], 64, 32, QxRGBTexture}");
             ASSERT_EQ(program.call(mapCall(0, 1, 2)).rfind("{DoubleLeftArrow", 0), 0u);
             ASSERT_TRUE(mapGrey(program, 2, 0.4, mesh));
             for (const char *call : {"qxRawWritePOVRay[\"a.pov\", \"qxs\", \"qxm\"]",
                                      "qxRawWriteVRML[\"a.wrl\", 1, 0, \"qxs\", \"qxm\"]"})
                 EXPECT_EQ(program.call(call).substr(0, 3), "\"a.") << call;
             for (const char *scene : {"/a.pov", "/a.wrl"}) {
                 EXPECT_EQ(textureReferences(dir + scene),
                           (std::vector<std::string>{"qxstex2.png", "qxmtex2.png"}));
                 EXPECT_EQ(readPNG(dir + "/qxstex2.png").width, 64u);
             }
             for (const auto &file : before)
                 EXPECT_EQ(folderState(dir).at(file.first), file.second) << file.first;
             // A name the user gives is the user's: the loaded file is written.
             EXPECT_EQ(program.call("qxWriteOFF[\"qxmtex1.png\"]"), "\"qxmtex1.png\"");
             EXPECT_NE(readFile(dir + "/qxmtex1.png"), before.at("qxmtex1.png").substr(3));
         }},
        {"the texture file the command line reads",
         [](Program &program, const std::string &dir) {
             std::vector<unsigned char> picture(8 * 8 * 3, 90);
             ASSERT_EQ(writeImagePNG((dir + "/qxstex1.png").c_str(), 8, 8, 0x1907, picture.data(),
                                     0, 1.0),
                       1);
             const std::string before = readFile(dir + "/qxstex1.png");
             program.stop();
             ASSERT_TRUE(startWithPolygonsAndMesh(program, dir, {"-qxtex", "qxstex1.png"}));
             std::string made = program.call("qxRawPutRasterTexture[1, 2, 1, {0.2, 0.2}]");
             ASSERT_EQ(made.rfind("{QxTexture2D[", 0), 0u) << made;
             int id = atoi(made.c_str() + strlen("{QxTexture2D["));
             ASSERT_EQ(program.call(mapCall(0, id, 2)).rfind("{DoubleLeftArrow", 0), 0u);
             EXPECT_EQ(program.call("qxRawWritePOVRay[\"a.pov\", \"qxs\", \"qxm\"]"), "\"a.pov\"");
             expectReferences(dir + "/a.pov", {"qxstex2.png"}, {grey(51)});
             EXPECT_TRUE(readFile(dir + "/qxstex1.png") == before);
         }},
        {"a dangling link under a new texture's name, to the scene file",
         [](Program &program, const std::string &dir) {
             ASSERT_EQ(symlink("fresh.wrl", (dir + "/lnktex1.png").c_str()), 0);
             ASSERT_TRUE(mapGrey(program, 1, 0.2, 0));
             EXPECT_EQ(program.call("qxRawWriteVRML[\"fresh.wrl\", 1, 0, \"lnk\", \"qxm\"]"),
                       "\"fresh.wrl\"");
             expectReferences(dir + "/fresh.wrl", {"lnktex2.png"}, {grey(51)});
             EXPECT_EQ(folderState(dir).at("lnktex1.png"), "-> fresh.wrl");
         }},
        {"names of a folder, a pipe, a write-protected file and another user's file",
         [](Program &program, const std::string &dir) {
             ASSERT_EQ(mkdir((dir + "/qxstex1.png").c_str(), 0755), 0);
             ASSERT_EQ(mkfifo((dir + "/qxstex2.png").c_str(), 0644), 0);
             writeTextFile(dir + "/qxstex3.png", "kept by its owner\n");
             ASSERT_EQ(chmod((dir + "/qxstex3.png").c_str(), 0444), 0);
             std::string name = "qxstex4.png";
             if (geteuid() == 0) {
                 writeTextFile(dir + "/qxstex4.png", "another user's, open to all\n");
                 ASSERT_EQ(chmod((dir + "/qxstex4.png").c_str(), 0666), 0);
                 ASSERT_EQ(chown((dir + "/qxstex4.png").c_str(), 1000, 1000), 0);
                 name = "qxstex5.png";
                 // Root may write any file: the program runs without that
                 // power, so that the mode binds it as it binds a user.
                 program.stop();
                 program.runAs = {"setpriv", "--bounding-set=-dac_override"};
                 ASSERT_TRUE(startWithPolygonsAndMesh(program, dir));
             }
             ASSERT_TRUE(mapGrey(program, 1, 0.2, 0));
             EXPECT_EQ(program.call("qxRawWritePOVRay[\"a.pov\", \"qxs\", \"qxm\"]"), "\"a.pov\"");
             expectReferences(dir + "/a.pov", {name}, {grey(51)});
             struct stat st;
             EXPECT_TRUE(stat((dir + "/qxstex1.png").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
             EXPECT_TRUE(stat((dir + "/qxstex2.png").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
             EXPECT_EQ(readFile(dir + "/qxstex3.png"), "kept by its owner\n");
             if (name != "qxstex4.png") {
                 EXPECT_EQ(readFile(dir + "/qxstex4.png"), "another user's, open to all\n");
             }
         }},
    };
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = root + "/case" + std::to_string(number++);
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        Program program;
        ASSERT_TRUE(startWithPolygonsAndMesh(program, dir));
        c.run(program, dir);
    }
}

// A kept texture file that is gone is written again under its name by the
// next export that refers to it; one that someone changed since (edited in
// place, replaced by another file, a folder or a symbolic link) is left as
// it is, and the texture is written under a new name that both writers
// then refer to; no new texture takes a name it had. No texture file is
// written through a link. A texture file that is still the file written is
// only referred to.
TEST(TextureRequests, AKeptTextureThatIsGoneIsWrittenAgainAndOneChangedIsLeft)
{
    const std::string root = scratchPath("kept");
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    struct Change {
        const char *what;
        std::function<void(const std::string &texture)> make;
        bool writtenAgain;
    } changes[] = {
        {"removed", [](const std::string &texture) { unlink(texture.c_str()); }, true},
        {"edited in place, same size",
         [](const std::string &texture) {
             int fd = open(texture.c_str(), O_WRONLY | O_CLOEXEC);
             if (fd >= 0) {
                 EXPECT_EQ(pwrite(fd, "x", 1, 20), 1);
                 // A time of its own, whatever the clock's grain.
                 struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
                 EXPECT_EQ(futimens(fd, times), 0);
                 close(fd);
             }
         },
         false},
        {"truncated and rewritten",
         [](const std::string &texture) { writeTextFile(texture, "another file\n"); }, false},
        {"replaced by another file",
         [](const std::string &texture) {
             writeTextFile(texture + ".new", "replaced\n");
             rename((texture + ".new").c_str(), texture.c_str());
         },
         false},
        {"replaced by a folder",
         [](const std::string &texture) {
             unlink(texture.c_str());
             mkdir(texture.c_str(), 0755);
         },
         false},
        {"replaced by a link to the user's picture",
         [](const std::string &texture) {
             std::string mine = texture.substr(0, texture.rfind('/')) + "/mine.png";
             writeTextFile(mine, "the user's picture\n");
             unlink(texture.c_str());
             EXPECT_EQ(symlink("mine.png", texture.c_str()), 0);
         },
         false},
        {"replaced by a dangling link",
         [](const std::string &texture) {
             unlink(texture.c_str());
             EXPECT_EQ(symlink("nowhere.png", texture.c_str()), 0);
         },
         false},
    };
    int number = 0;
    for (const Change &change : changes) {
        SCOPED_TRACE(change.what);
        std::string dir = root + "/case" + std::to_string(number++);
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        Program program;
        ASSERT_TRUE(startWithKeptTexture(program, dir));
        const std::string texture = dir + "/qxstex1.png", first = readFile(texture);
        change.make(texture);
        const std::map<std::string, std::string> changed = folderState(dir);
        std::string name = change.writtenAgain ? "qxstex1.png" : "qxstex2.png";
        EXPECT_EQ(program.call("qxRawWritePOVRay[\"s.pov\", \"qxs\", \"qxm\"]"), "\"s.pov\"");
        EXPECT_EQ(program.call("qxRawWriteVRML[\"s.wrl\", 1, 0, \"qxs\", \"qxm\"]"), "\"s.wrl\"");
        const std::vector<unsigned char> pixels = {51, 102};
        for (const char *scene : {"/s.pov", "/s.wrl"})
            expectReferences(dir + scene, {name}, {pixels});
        EXPECT_TRUE(readFile(dir + "/" + name) == first);
        struct stat st;
        ASSERT_EQ(lstat((dir + "/" + name).c_str(), &st), 0);
        ino_t written = st.st_ino;
        // What the change left is as it was, a link's file included.
        for (const auto &file : changed)
            if (file.first != name) {
                EXPECT_EQ(folderState(dir).at(file.first), file.second) << file.first;
            }
        // Kept as written now: only referred to.
        EXPECT_EQ(program.call("qxRawWritePOVRay[\"t.pov\", \"qxs\", \"qxm\"]"), "\"t.pov\"");
        expectReferences(dir + "/t.pov", {name}, {pixels});
        ASSERT_EQ(lstat((dir + "/" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_ino, written);
        // Nothing else was made: no file through a link.
        EXPECT_EQ(folderState(dir).size(), changed.size() + 4);
        // A new texture's name skips the names the texture had, a changed
        // file's included.
        ASSERT_TRUE(mapGrey(program, 2, 0.6, 0));
        EXPECT_EQ(program.call("qxRawWriteVRML[\"n.wrl\", 1, 0, \"qxs\", \"qxm\"]"), "\"n.wrl\"");
        expectReferences(dir + "/n.wrl", {change.writtenAgain ? "qxstex2.png" : "qxstex3.png"},
                         {grey(153)});
    }

    // A gone file that cannot be written again fails the export, naming the
    // texture: here its folder was replaced by a file.
    std::string dir = root + "/unwritable", errors = root + "/stderr.txt";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/t").c_str(), 0755), 0);
    CapturedStderr captured(errors);
    Program program;
    ASSERT_TRUE(startWithPolygonsAndMesh(program, dir));
    ASSERT_TRUE(mapGrey(program, 1, 0.2, 0));
    ASSERT_EQ(program.call("qxRawWritePOVRay[\"a.pov\", \"t/qxs\", \"qxm\"]"), "\"a.pov\"");
    expectReferences(dir + "/a.pov", {"t/qxstex1.png"}, {grey(51)});
    ASSERT_EQ(unlink((dir + "/t/qxstex1.png").c_str()), 0);
    ASSERT_EQ(rmdir((dir + "/t").c_str()), 0);
    writeTextFile(dir + "/t", "a file\n");
    size_t seen = readFile(errors).size();
    EXPECT_EQ(program.call("qxRawWritePOVRay[\"u.pov\", \"t/qxs\", \"qxm\"]"), "$Failed");
    EXPECT_EQ(readFile(errors).substr(seen), "Quorvex: u.pov not written: texture file "
                                             "t/qxstex1.png: " +
                                                 std::string(strerror(ENOTDIR)) + "\n");
    EXPECT_FALSE(fileExists(dir + "/u.pov"));
    program.stop();
    unlink(errors.c_str());
}
