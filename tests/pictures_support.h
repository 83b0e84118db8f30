// Shared by the picture tests and the tests of the program's files: scratch
// directories, files and numbers read back, a PNG read back through libpng,
// and running the outside checkers (pngcheck, Ghostscript).
#pragma once

#include <ctype.h>
#include <math.h>
#include <png.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/scratch.h"

// The running test's scratch folder, removed when the test ends.
static inline std::string scratchDir() { return testScratchDir(); }

// The numbers among the blank-separated words of a PostScript text; brackets
// count as blanks, so the numbers of an array are found too.
static inline std::vector<double> postScriptNumbers(const std::string &text)
{
    std::vector<double> out;
    std::string cleaned = text;
    for (char &c : cleaned)
        if (c == '[' || c == ']')
            c = ' ';
    std::istringstream in(cleaned);
    std::string word;
    while (in >> word) {
        char *end = nullptr;
        double v = strtod(word.c_str(), &end);
        if (end && *end == 0)
            out.push_back(v);
    }
    return out;
}

static inline std::string scratchPath(const char *name) { return scratchDir() + "/" + name; }

static inline bool fileExists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

static inline std::string readFile(const std::string &path)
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

// Runs a shell command; returns its exit status and (optionally) its output.
static inline int runCommand(const std::string &command, std::string *output = nullptr)
{
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    int status = pclose(pipe);
    if (output)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// How often what occurs in text.
static inline int occurrences(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        n++;
    return n;
}

// Every number in an answer, in order (symbols and heads skipped).
static inline std::vector<double> numbersIn(const std::string &text)
{
    std::vector<double> values;
    const char *p = text.c_str();
    while (*p) {
        bool starts =
            (*p >= '0' && *p <= '9') || ((*p == '-' || *p == '.') && (p[1] >= '0' && p[1] <= '9'));
        bool inName = p > text.c_str() && (isalnum((unsigned char)p[-1]) || p[-1] == '`');
        if (starts && !inName) {
            char *end;
            values.push_back(strtod(p, &end));
            // Mathematica's exponent form: 1.5*^-17.
            if (end[0] == '*' && end[1] == '^') {
                char *after;
                double e = strtod(end + 2, &after);
                values.back() *= pow(10.0, e);
                end = after;
            }
            p = end;
        } else {
            p++;
        }
    }
    return values;
}

// The numbers of the first list after head in a VRML world the program wrote:
// "point [" the polygons' vertices, "vector [" their normals (written only
// with smooth shading), three numbers each, in the order of the point store.
static inline std::vector<double> vrmlList(const std::string &path, const std::string &head)
{
    std::string text = readFile(path);
    size_t at = text.find(head);
    if (at == std::string::npos)
        return {};
    size_t close = text.find(']', at);
    return numbersIn(text.substr(at + head.size(), close - at - head.size()));
}

// A PNG decoded by libpng exactly as stored (no transformations), top row first.
struct DecodedPNG {
    bool ok = false;
    unsigned width = 0, height = 0;
    int colorType = -1, bitDepth = 0, interlace = -1, channels = 0;
    bool hasGamma = false;
    png_fixed_point gammaFixed = 0;
    bool hasSBIT = false;
    png_color_8 sbit = {};
    std::vector<unsigned char> pixels;  // rows top-down, channels bytes per pixel

    const unsigned char *at(unsigned col, unsigned row) const
    {
        return &pixels[((size_t)row * width + col) * (size_t)channels];
    }
};

static inline bool decodeInto(FILE *file, DecodedPNG *out, png_structp png, png_infop info,
                              std::vector<png_bytep> *rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    png_read_info(png, info);
    out->width = png_get_image_width(png, info);
    out->height = png_get_image_height(png, info);
    out->colorType = png_get_color_type(png, info);
    out->bitDepth = png_get_bit_depth(png, info);
    out->interlace = png_get_interlace_type(png, info);
    out->channels = png_get_channels(png, info);
    out->hasGamma = png_get_gAMA_fixed(png, info, &out->gammaFixed) != 0;
    png_color_8p sbit = nullptr;
    if (png_get_sBIT(png, info, &sbit) && sbit) {
        out->hasSBIT = true;
        out->sbit = *sbit;
    }
    if (out->interlace != PNG_INTERLACE_NONE)
        png_set_interlace_handling(png);
    png_read_update_info(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    out->pixels.assign(rowBytes * out->height, 0);
    rows->resize(out->height);
    for (unsigned r = 0; r < out->height; r++)
        (*rows)[r] = &out->pixels[r * rowBytes];
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    return true;
}

static inline DecodedPNG readPNG(const std::string &path)
{
    DecodedPNG out;
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_bytep> rows;
    if (png && info)
        out.ok = decodeInto(file, &out, png, info, &rows);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(file);
    return out;
}

// pngcheck's verdict (status 0 and "OK").
static inline bool pngcheckAccepts(const std::string &path, std::string *report = nullptr)
{
    std::string text;
    int status = runCommand("pngcheck -v '" + path + "'", &text);
    if (report)
        *report = text;
    return status == 0 && text.find("No errors detected") != std::string::npos;
}

// Renders an EPS file with Ghostscript to a PNG at 72 dpi (one pixel per point).
static inline bool ghostscriptRenders(const std::string &eps, const std::string &png,
                                      std::string *report = nullptr)
{
    std::string text;
    int status = runCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -r72 -sDEVICE=png16m "
                            "-sOutputFile='" +
                                png + "' '" + eps + "'",
                            &text);
    if (report)
        *report = text;
    return status == 0 && text.find("Error") == std::string::npos && fileExists(png);
}

// ---------------------------------------------------------------------------
// A GLUT window for the tests that draw (run under Xvfb).

#include "tests/test_window.h"
#include "viewer/viewer.h"

// A PNG picture decoded from Ghostscript's rendering of an EPS file.
static inline DecodedPNG renderEPS(const std::string &eps, std::string *report = nullptr)
{
    std::string png = eps + ".png";
    remove(png.c_str());
    if (!ghostscriptRenders(eps, png, report))
        return DecodedPNG();
    return readPNG(png);
}

// ---------------------------------------------------------------------------
// A small scene made through the scene store, for the writers that draw
// through the real renderer.

#include <string.h>

#include "viewer/viewer.h"

// Empties the scene; the next points set the bounding box afresh (the store
// keeps the old box across a clear).
static inline void clearPictureScene()
{
    freeScene();
    boundingBoxMin = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    boundingBoxMax = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
}

// A square of side 2 * half in the plane z = height, one polygon.
static inline void sceneSquare(double height, Vec3 colour, double half = 1)
{
    int corners[4] = {addPoint(-half, -half, height), addPoint(half, -half, height),
                      addPoint(half, half, height), addPoint(-half, half, height)};
    polygonList = addPrimitive(polygonList, PRIM_POLYGON, corners, 4, colour.x, colour.y, colour.z);
}

// The view and lights of a fresh program with the three lights of the readers.
static inline void resetPictureView()
{
    resetViewerState();
    spinAxis = {0, 0, 1};
    setReaderDefaults();
}
