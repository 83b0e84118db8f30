// The package text read as Mathematica input, without a kernel: every group
// one complete input; installed functions and reference symbols named in the
// right context and called with their patterns' argument counts; messages,
// options and usage texts as documented; the rotation the package computes
// equal to the viewer's.
#include <gtest/gtest.h>
#include <math.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "link/link_internal.h"
#include "link/package/package.h"
#include "link/requests_internal.h"
#include "tests/package_groups.h"
#include "tests/wl_lexer.h"

enum { GROUPS = 263, PACKAGE_BEGINS = 53, PUBLIC_USAGE_FIRST = 54, PUBLIC_USAGE_LAST = 100 };

static std::string groupText(int g) { return packageGroupText(g); }

static const std::vector<WlInput> &groups()
{
    static std::vector<WlInput> lexed;
    if (lexed.empty())
        for (int g = 0; g < GROUPS; g++)
            lexed.push_back(wlLex(groupText(g)));
    return lexed;
}

static std::string joined(const WlInput &in)
{
    return wlJoin(in, 0, static_cast<int>(in.tokens.size()));
}

// Installed heads with the argument counts of their patterns.
static std::map<std::string, int> installedPatterns()
{
    std::map<std::string, int> heads;
    for (int i = 0; i < FUNC_TABLE_SIZE; i++) {
        WlInput in = wlLex(funcTable[i].pattern);
        EXPECT_EQ(in.error, "") << funcTable[i].pattern;
        if (!in.error.empty() || !wlIsCall(in, 0))
            continue;
        heads[in.tokens[0].text] = static_cast<int>(wlArguments(in, 1).size());
    }
    return heads;
}

static const std::set<std::string> REFERENCE_SYMBOLS = {"QxScene3D", "QxMesh3D", "QxTexture2D",
                                                        "$QxTexturePath"};

TEST(WlLexer, ReadsWhatTheChecksRelyOn)
{
    struct {
        const char *input;
        bool complete;
    } cases[] = {
        {"f[a[[1, 2]]]", true},
        {"a[[b[1]]]", true},
        {"f[g[x]]", true},
        {"(* a (* nested *) comment *) f[x]", true},
        {"f[\"(* not a comment\", \"]\"]", true},
        {"s = \"a \\\" quote \\\\\"", true},
        {"f[x_] := x;", true},
        {"#^2 &", true},
        {"a[[1]", false},
        {"f[x", false},
        {"{a, b]", false},
        {"f[x] :=", false},
        {"\"open", false},
        {"(* (* *) open", false},
        {"a, b", false},
        {"f[x]]", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wlLex(c.input).error.empty(), c.complete)
            << c.input << ": " << wlLex(c.input).error;

    WlInput in = wlLex("x = \"a\\\"b\\\\c\\[NewLine]\"");
    ASSERT_EQ(in.tokens.size(), 3u);
    EXPECT_EQ(in.tokens[2].value, "a\"b\\c\\[NewLine]");

    in = wlLex("Global`qxZoom[f[1, {2, 3}], p[[1, 2]]]");
    ASSERT_TRUE(wlIsCall(in, 0));
    EXPECT_EQ(wlShortName(in.tokens[0].text), "qxZoom");
    EXPECT_EQ(wlArguments(in, 1).size(), 2u);
    EXPECT_EQ(wlArguments(wlLex("f[]"), 1).size(), 0u);
}

TEST(PackageText, EveryGroupIsOneCompleteInput)
{
    ASSERT_EQ(packageGroupCount(), GROUPS);
    for (int g = 0; g < GROUPS; g++) {
        const WlInput &in = groups()[g];
        EXPECT_EQ(in.error, "") << "group " << g << ": " << groupText(g);
        EXPECT_FALSE(in.newlineAtTop) << "group " << g;
    }
}

// Groups before the package run in the installing context and name the
// installed functions bare; from the package on, a bare name would be a
// symbol of the package's own context, so every one carries Global`. Any
// other Global` name would be a symbol nothing defines.
TEST(PackageText, InstalledNamesAndReferenceSymbolsCarryTheirContext)
{
    std::map<std::string, int> installed = installedPatterns();
    ASSERT_EQ(installed.size(), (size_t)FUNC_TABLE_SIZE);
    for (int g = 0; g < GROUPS; g++) {
        for (const WlToken &t : groups()[g].tokens) {
            if (t.kind != WL_SYMBOL)
                continue;
            std::string name = wlShortName(t.text);
            bool known = installed.count(name) || REFERENCE_SYMBOLS.count(name);
            if (g < PACKAGE_BEGINS) {
                if (known) {
                    EXPECT_EQ(t.text, name) << "group " << g;
                }
            } else {
                if (known) {
                    EXPECT_EQ(t.text, "Global`" + name) << "group " << g;
                }
                if (t.text.compare(0, 7, "Global`") == 0) {
                    EXPECT_TRUE(known) << "group " << g << ": " << t.text;
                }
            }
        }
    }
}

TEST(PackageText, CallsOfInstalledFunctionsHaveTheirPatternsArgumentCounts)
{
    std::map<std::string, int> installed = installedPatterns();
    std::set<std::string> called;
    for (int g = 0; g < GROUPS; g++) {
        const WlInput &in = groups()[g];
        for (size_t k = 0; k < in.tokens.size(); k++) {
            if (!wlIsCall(in, k))
                continue;
            std::string name = wlShortName(in.tokens[k].text);
            auto it = installed.find(name);
            if (it == installed.end())
                continue;
            called.insert(name);
            EXPECT_EQ((int)wlArguments(in, k + 1).size(), it->second)
                << "group " << g << ": "
                << wlJoin(in, static_cast<int>(k), in.tokens[k + 1].match + 1);
        }
    }
    // The internal entries are reached only through the package; only the
    // depth picture and the stereogram have no package function.
    for (const auto &entry : installed) {
        const std::string &name = entry.first;
        if (islower(static_cast<unsigned char>(name[0])) && name != "qxRawWriteDepthPNG" &&
            name != "qxRawWriteSIRDS") {
            EXPECT_TRUE(called.count(name)) << name << " is never called";
        }
    }
}

// Messages defined as name::tag = "text".
static std::map<std::string, std::string> definedMessages(bool usage)
{
    std::map<std::string, std::string> messages;
    for (int g = 0; g < GROUPS; g++) {
        const auto &t = groups()[g].tokens;
        for (size_t k = 0; k + 4 < t.size(); k++) {
            if (t[k].kind == WL_SYMBOL && t[k + 1].text == "::" && t[k + 2].kind == WL_SYMBOL &&
                t[k + 3].text == "=" && t[k + 4].kind == WL_STRING &&
                (t[k + 2].text == "usage") == usage)
                messages[t[k].text + "::" + t[k + 2].text] = t[k + 4].value;
        }
    }
    return messages;
}

TEST(PackageText, MessagesAreTheDocumentedTextsAndGetTheirArguments)
{
    const std::map<std::string, std::string> expected = {
        {"QxShow3D::noint", "QxTubeSegments must be an integer."},
        {"QxShow3D::noreal", "`1` must be a number."},
        {"QxWriteDXF::noreal", "`1` must be a floating point number"},
        {"QxWritePNG::noreal", "QxDisplayGamma must be an real number."},
        {"QxWritePNG::nobool", "QxInterlacePNG must be True or False."},
        {"QxPolygonReduce::noint", "ReductionLoops must be an integer."},
        {"QxPutTexture::noreal", "QxDisplayGamma must evaluate to a real number."},
        {"QxApplyTexture::nodeftex", "Texture `1` is not defined inside of Quorvex."},
        {"QxApplyTexture::invalidtex",
         "QxTexture must be a PNG file, a graphic object or a RasterArray."},
        {"QxApplyTexture::notex", "Can't define the texture in Quorvex."},
        {"QxApplyTexture::unknowmap", "QxTextureMapType must be one of `1`, use QxPlaneMapping."},
        {"QxApplyTexture::invmove", "QxTranslateTextureTarget must be a list of 3 numbers."},
        {"QxApplyTexture::invrot",
         "QxRotateTextureTarget must be a list of a vector and an angle."},
        {"QxApplyTexture::invscale", "QxScaleTextureTarget must be a list of 3 numbers > 0."},
        {"QxApplyTexture::invtscale", "QxScaleTexture must be a list of two numbers >0."},
        {"QxRotate3D::invcntr", "RotationCenter must be a vector of 3 numbers."},
        {"QxRotate3D::invtrgt", "QxObject must be All, QxScene3D[] or QxMesh3D[_]."},
    };
    std::map<std::string, std::string> defined = definedMessages(false);
    for (const auto &m : expected) {
        ASSERT_TRUE(defined.count(m.first)) << m.first;
        EXPECT_EQ(defined[m.first], m.second) << m.first;
    }
    // One message of our own: the palette without a notebook front end.
    for (const auto &m : defined) {
        if (!expected.count(m.first)) {
            EXPECT_EQ(m.first, "QxCreatePalette::nofe");
        }
    }

    // Every Message[name::tag, ...] of the package names a defined message
    // and brings as many arguments as its text has places.
    int calls = 0;
    for (int g = 0; g < GROUPS; g++) {
        const WlInput &in = groups()[g];
        for (size_t k = 0; k < in.tokens.size(); k++) {
            if (!wlIsCall(in, k) || in.tokens[k].text != "Message")
                continue;
            auto args = wlArguments(in, k + 1);
            std::string name = wlJoin(in, args[0].first, args[0].second);
            ASSERT_TRUE(defined.count(name)) << "group " << g << ": " << name;
            int places = 0;
            for (char d = '1'; d <= '9'; d++)
                if (defined[name].find(std::string("`") + d + "`") != std::string::npos)
                    places = d - '0';
            EXPECT_EQ((int)args.size() - 1, places) << "group " << g << ": " << name;
            calls++;
        }
    }
    EXPECT_GT(calls, 0);
}

static std::vector<std::pair<std::string, std::string>> usageTexts(int first, int last);

TEST(PackageText, OptionsAndDefaults)
{
    const std::map<std::string, std::vector<std::string>> expected = {
        {"QxShow3D",
         {"QxNewScene->False", "QxLineTubeSize->0.01", "QxTubeSegments->12", "QxTubeAngle->30",
          "QxPointSphereSize->0.01", "QxPolygonShading->QxSmooth", "QxGrayBackground->False"}},
        {"QxWritePOVRay", {"QxTextureFilePrefix->\"qx\""}},
        {"QxWriteDXF",
         {"QxLineTubeSize->0.01", "QxTubeSegments->12", "QxPointSphereSize->0.01",
          "QxTubeAngle->30."}},
        {"QxWritePNG", {"QxDisplayGamma->1.0", "QxInterlacePNG->False"}},
        {"QxWrite3DMF", {"QxQuickDrawLights->True", "QxQuickDrawViewPoint->True"}},
        {"QxWriteVRML",
         {"VRMLHeadLight->False", "VRMLExtrusion->True", "QxTextureFilePrefix->\"qx\""}},
        {"QxWriteEPS", {"EPSBitmap->False"}},
        {"QxPolygonReduce", {"ReductionLoops->256"}},
        {"QxPutTexture",
         {"QxDisplayGamma->1", "QxTextureSize->Automatic", "QxClipBorderColor->True"}},
        {"QxApplyTexture",
         {"QxTexture->None", "QxTextureMapType->QxPlaneMapping",
          "QxTranslateTextureTarget->Automatic", "QxRotateTextureTarget->Automatic",
          "QxScaleTextureTarget->Automatic", "QxScaleTexture->Automatic"}},
        {"QxRotate3D", {"RotationCenter->{0.,0.,0.}", "QxObject->All", "QxUpdateDisplay->True"}},
        {"QxTranslate3D", {"QxObject->All", "QxUpdateDisplay->True"}},
    };
    std::set<std::string> publicNames;
    for (const auto &u : usageTexts(PUBLIC_USAGE_FIRST, PUBLIC_USAGE_LAST))
        publicNames.insert(u.first);
    std::map<std::string, std::vector<std::string>> found;
    for (int g = PACKAGE_BEGINS; g < GROUPS; g++) {
        const WlInput &in = groups()[g];
        const auto &t = in.tokens;
        for (size_t k = 0; k + 5 < t.size(); k++) {
            if (!(t[k].text == "Options" && t[k + 1].text == "[" && t[k + 3].text == "]" &&
                  t[k + 4].text == "=" && t[k + 5].text == "{"))
                continue;
            std::vector<std::string> rules;
            for (auto a : wlArguments(in, k + 5)) {
                rules.push_back(wlJoin(in, a.first, a.second));
                // An option the user can give lives in the package's public
                // context: it has a usage text there.
                std::string option = t[a.first].text;
                EXPECT_TRUE(publicNames.count(option)) << option;
            }
            EXPECT_FALSE(found.count(t[k + 2].text)) << t[k + 2].text << " set twice";
            found[t[k + 2].text] = rules;
        }
    }
    EXPECT_EQ(found, expected);
}

// Usage texts in group order: name::usage = "text", or one mapping of a
// suffix over a list of names.
static std::vector<std::pair<std::string, std::string>> usageTexts(int first, int last)
{
    std::vector<std::pair<std::string, std::string>> texts;
    for (int g = first; g <= last; g++) {
        const WlInput &in = groups()[g];
        const auto &t = in.tokens;
        if (t.size() == 5 && t[1].text == "::" && t[2].text == "usage" && t[4].kind == WL_STRING) {
            texts.push_back({t[0].text, t[4].value});
            continue;
        }
        std::string suffix;
        for (const WlToken &s : t)
            if (s.kind == WL_STRING && s.value != "usage")
                suffix = s.value;
        EXPECT_TRUE(t[0].text == "Map" && !suffix.empty()) << "group " << g << ": " << joined(in);
        auto args = wlArguments(in, 1);
        for (int k = args.back().first + 1; k < args.back().second - 1; k++)
            if (t[k].kind == WL_SYMBOL)
                texts.push_back({t[k].text, t[k].text + suffix});
    }
    return texts;
}

static std::vector<std::string> namesOf(const std::vector<std::pair<std::string, std::string>> &t)
{
    std::vector<std::string> names;
    for (const auto &p : t)
        names.push_back(p.first);
    return names;
}

TEST(PackageText, UsageTexts)
{
    auto installing = usageTexts(13, 52);
    const std::vector<std::string> installingNames = {"DravikPoolSize",
                                                      "QxPutGraphics3D",
                                                      "QxClear",
                                                      "QxReset",
                                                      "QxShowWindow",
                                                      "QxHideWindow",
                                                      "QxIconifyWindow",
                                                      "QxPopWindow",
                                                      "QxPushWindow",
                                                      "QxZoom",
                                                      "QxSpin",
                                                      "QxReshapeWindow",
                                                      "QxGetPlotRange",
                                                      "QxGetViewPoint",
                                                      "qxRawGetLightSources",
                                                      "qxRawWritePOVRay",
                                                      "qxWrite3DMF",
                                                      "qxWriteDXF",
                                                      "qxWritePostScript",
                                                      "qxRawWriteVRML",
                                                      "QxGetGraphics3D",
                                                      "QxGetRasterImage",
                                                      "qxPolygonReduce",
                                                      "QxLoad3Script",
                                                      "QxLoadDXF",
                                                      "QxLoadOFF",
                                                      "qxWriteOFF",
                                                      "qxRawWritePNG",
                                                      "qxRawWriteDepthPNG",
                                                      "qxRawWriteSIRDS",
                                                      "qxRawLoadPNGTexture",
                                                      "qxRawPutMathTexture",
                                                      "qxRawPutRasterTexture",
                                                      "QxGetTextureInformation",
                                                      "qxRawMapTexture",
                                                      "qxRotate3D",
                                                      "QxScene",
                                                      "QxMesh3D",
                                                      "QxTexture2D",
                                                      "QxLuminantTexture",
                                                      "QxLuminantAlphaTexture",
                                                      "QxRGBTexture",
                                                      "QxRGBAlphaTexture"};
    EXPECT_EQ(namesOf(installing), installingNames);
    for (const auto &u : installing) {
        if (islower(static_cast<unsigned char>(u.first[0]))) {
            EXPECT_EQ(u.second, u.first + "[] is used internaly by Quorvex.");
        }
    }
    for (size_t k = installing.size() - 4; k < installing.size(); k++)
        EXPECT_EQ(installing[k].second,
                  installing[k].first + " is used as texture type identifyer.");
    std::map<std::string, std::string> usage = definedMessages(true);
    EXPECT_EQ(usage["QxClear::usage"], "QxClear[] clears the Quorvex window.");
    EXPECT_EQ(usage["QxZoom::usage"], "QxZoom[value] zooms in (value<1) or out (value>1).");
    EXPECT_EQ(usage["$QxTexturePath::usage"],
              "$QxTexturePath is the global list of texture directories.");

    auto pub = usageTexts(PUBLIC_USAGE_FIRST, PUBLIC_USAGE_LAST);
    const std::vector<std::string> publicNames = {"QxClose",
                                                  "MeshGraphics3D",
                                                  "QxPutTexture",
                                                  "QxTextureSize",
                                                  "QxClipBorderColor",
                                                  "QxApplyTexture",
                                                  "QxTexture",
                                                  "QxTextureMapType",
                                                  "QxTranslateTextureTarget",
                                                  "QxRotateTextureTarget",
                                                  "QxScaleTextureTarget",
                                                  "QxScaleTexture",
                                                  "QxWorldLightSources",
                                                  "QxDisplayLightSources",
                                                  "QxGetLightSources",
                                                  "QxShow3D",
                                                  "QxLineTubeSize",
                                                  "QxTubeSegments",
                                                  "QxTubeAngle",
                                                  "QxPointSphereSize",
                                                  "QxPolygonShading",
                                                  "QxSmooth",
                                                  "QxFlat",
                                                  "QxWireFrame",
                                                  "QxGrayBackground",
                                                  "QxNewScene",
                                                  "QxPasteGraphics",
                                                  "QxWritePOVRay",
                                                  "QxWriteDXF",
                                                  "QxWritePNG",
                                                  "QxDisplayGamma",
                                                  "QxInterlacePNG",
                                                  "QxWrite3DMF",
                                                  "QxQuickDrawLights",
                                                  "QxQuickDrawViewPoint",
                                                  "QxWriteVRML",
                                                  "VRMLHeadLight",
                                                  "VRMLExtrusion",
                                                  "QxTextureFilePrefix",
                                                  "QxPolygonReduce",
                                                  "ReductionLoops",
                                                  "RotationCenter",
                                                  "QxObject",
                                                  "QxUpdateDisplay",
                                                  "QxRotate3D",
                                                  "QxTranslate3D",
                                                  "QxCreatePalette",
                                                  "QxWriteEPS",
                                                  "EPSBitmap",
                                                  "QxWriteOFF",
                                                  "ExpandTextureFileName",
                                                  "QxPlaneMapping",
                                                  "QxCylinderMapping",
                                                  "QxSphereMapping",
                                                  "QxTorusMapping",
                                                  "QxMeshUVMapping",
                                                  "QxMeshVUMapping"};
    EXPECT_EQ(namesOf(pub), publicNames);
    for (size_t k = 6; k < 12 && k < pub.size(); k++)
        EXPECT_EQ(pub[k].second, pub[k].first + " is an option for QxApplyTexture and QxShow3D.");
    for (size_t k = pub.size() - 6; k < pub.size(); k++)
        EXPECT_EQ(pub[k].second, pub[k].first + " is used as texture mapping identifyer.");
    EXPECT_EQ(usage["QxShow3D::usage"],
              "QxShow3D[graph3d, opt...] will transfer a Graphics3D object to Quorvex.");
    // QxApplyTexture lists its six options one per line.
    EXPECT_NE(usage["QxApplyTexture::usage"].find(
                  "\\[NewLine]QxTexture\\[NewLine]QxTextureMapType\\[NewLine]"
                  "QxTranslateTextureTarget\\[NewLine]QxRotateTextureTarget\\[NewLine]"
                  "QxScaleTextureTarget\\[NewLine]QxScaleTexture"),
              std::string::npos);
}

// The group whose input starts with the given text (blanks removed).
static std::string groupStartingWith(const std::string &start)
{
    std::string found;
    for (int g = 0; g < GROUPS; g++) {
        std::string text = joined(groups()[g]);
        if (text.compare(0, start.size(), start) == 0) {
            EXPECT_EQ(found, "") << "two groups start with " << start;
            found = text;
        }
    }
    EXPECT_NE(found, "") << start;
    return found;
}

// Faults found by reading the package against its documentation, each
// pinned where it was.
TEST(PackageText, FilterOptionsResultsArePassedAsTheyAre)
{
    // FilterOptions gives a Sequence already: Sequence @@ of it splits a
    // rule into two arguments, or takes the second rule as a level.
    int uses = 0;
    for (int g = 0; g < GROUPS; g++) {
        const WlInput &in = groups()[g];
        for (size_t k = 0; k < in.tokens.size(); k++) {
            if (!wlIsCall(in, k) || in.tokens[k].text != "FilterOptions")
                continue;
            uses++;
            EXPECT_EQ(wlArguments(in, k + 1).size(), 2u) << "group " << g;
            EXPECT_FALSE(k >= 2 && in.tokens[k - 1].text == "@@" &&
                         in.tokens[k - 2].text == "Sequence")
                << "group " << g << ": " << joined(in);
        }
    }
    EXPECT_GT(uses, 0);
}

TEST(PackageText, FullOptionsOfNamedOptionsAreValuesNotRules)
{
    for (int g = 0; g < GROUPS; g++) {
        const WlInput &in = groups()[g];
        const auto &t = in.tokens;
        for (size_t k = 0; k < t.size(); k++) {
            if (!wlIsCall(in, k) || t[k].text != "FullOptions" ||
                wlArguments(in, k + 1).size() != 2)
                continue;
            int close = t[k + 1].match;
            EXPECT_FALSE(k > 0 && t[k - 1].text == "/.") << "group " << g << ": " << joined(in);
            EXPECT_FALSE(close + 1 < (int)t.size() && t[close + 1].text == "/.")
                << "group " << g << ": " << joined(in);
        }
    }
    std::string world = groupStartingWith("QxWorldLightSources[");
    EXPECT_NE(world.find("&,First[FullOptions[g,{LightSources}]]]"), std::string::npos) << world;
}

TEST(PackageText, WritersShowTheirGraphicWithTheOptionsTheyWereGiven)
{
    EXPECT_EQ(groupStartingWith("isGraphic[g_]:="),
              "isGraphic[g_]:=MatchQ[g,_Graphics3D|_SurfaceGraphics|_MeshGraphics3D];"
              "showFirst[g_,opts___]:=(Global`QxClear[];QxShow3D[g,opts])");
    struct {
        const char *writer;
        const char *passed;  // what the form without graphic receives
    } writers[] = {
        {"QxWritePOVRay", ",opts"},
        {"QxWriteDXF", ",opts"},
        {"QxWritePNG", ",opts"},
        {"QxWrite3DMF", ",opts"},
        {"QxWriteVRML", ",FilterOptions[QxWriteVRML,opts]"},
        {"QxWriteEPS", ",FilterOptions[QxWriteEPS,opts]"},
        {"QxWriteOFF", ""},
    };
    for (const auto &w : writers) {
        std::string lhs = std::string(w.writer) + "[file_String,g_?isGraphic,opts___?OptionQ]";
        EXPECT_EQ(groupStartingWith(lhs),
                  lhs + ":=(showFirst[g,opts];" + w.writer + "[file" + w.passed + "])");
    }
}

TEST(PackageText, NumericSpinRuleTakesOnlyValuesThatBecomeReal)
{
    // A complex angle or axis would match again after N and recurse.
    std::string spin = joined(groups()[0]);
    EXPECT_EQ(spin.compare(0, 7, "QxSpin["), 0) << spin;
    EXPECT_NE(spin.find("&&VectorQ[N[Prepend[l,angle]]/.0->0.0,Head[#]===Real&]:="),
              std::string::npos)
        << spin;
    EXPECT_NE(spin.find(":=QxSpin[N[angle]/.0->0.0,N[l]/.0->0.0]"), std::string::npos) << spin;
}

TEST(PackageText, QxCloseMatchesTheLinkNameAsItIs)
{
    EXPECT_EQ(groupStartingWith("QxClose[]:="),
              "QxClose[]:=Uninstall/@Select[Links[],StringMatchQ[First[#],\"*velmora*\"]&]");
}

// ---------------------------------------------------------------------------
// The rotation matrix of the package, evaluated for numbers.

struct Evaluator {
    const WlInput &in;
    int at, end;
    std::map<std::string, double> vars;
    bool ok = true;

    const WlToken *peek() { return at < end ? &in.tokens[at] : nullptr; }
    double primary()
    {
        const WlToken *t = peek();
        if (!t) {
            ok = false;
            return 0;
        }
        at++;
        if (t->kind == WL_NUMBER)
            return atof(t->text.c_str());
        if (t->kind == WL_SYMBOL && vars.count(t->text))
            return vars[t->text];
        if (t->kind == WL_OPEN && t->text == "(") {
            double v = sum();
            if (!peek() || peek()->text != ")")
                ok = false;
            at++;
            return v;
        }
        ok = false;
        return 0;
    }
    double power()
    {
        double base = primary();
        if (peek() && peek()->text == "^") {
            at++;
            return pow(base, unary());
        }
        return base;
    }
    double unary()
    {
        if (peek() && peek()->text == "-") {
            at++;
            return -unary();
        }
        return power();
    }
    double product()
    {
        double v = unary();
        for (;;) {
            const WlToken *t = peek();
            if (!t)
                return v;
            if (t->text == "*") {
                at++;
                v *= unary();
            } else if (t->text == "/") {
                at++;
                v /= unary();
            } else if (t->kind == WL_SYMBOL || t->kind == WL_NUMBER || t->text == "(") {
                v *= unary();  // juxtaposition multiplies
            } else {
                return v;
            }
        }
    }
    double sum()
    {
        double v = product();
        for (;;) {
            const WlToken *t = peek();
            if (t && t->text == "+") {
                at++;
                v += product();
            } else if (t && t->text == "-") {
                at++;
                v -= product();
            } else {
                return v;
            }
        }
    }
};

TEST(PackageText, RotationMatrixRowsEqualTheViewers)
{
    int g = 0;
    while (g < GROUPS && groups()[g].tokens[0].text != "rotationmatrix")
        g++;
    ASSERT_LT(g, GROUPS);
    const WlInput &in = groups()[g];
    // The matrix: the brace that opens a list of three lists.
    int matrix = -1;
    for (size_t k = 0; k + 1 < in.tokens.size(); k++)
        if (in.tokens[k].text == "{" && in.tokens[k + 1].text == "{")
            matrix = static_cast<int>(k);
    ASSERT_GE(matrix, 0);
    auto rows = wlArguments(in, matrix);
    ASSERT_EQ(rows.size(), 3u);

    const double axes[][3] = {{0, 0, 1}, {1, 2, 3}, {-0.3, 0.5, -2}, {1, 0, 0}};
    const double angles[] = {0.0, 0.7, -2.1, 3.14159};
    for (const auto &axis : axes) {
        for (double angle : angles) {
            double length = sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
            Vec3 unit = {axis[0] / length, axis[1] / length, axis[2] / length};
            double m[3][3];
            rotationMatrix(m, unit, angle);
            for (int r = 0; r < 3; r++) {
                auto entries = wlArguments(in, rows[r].first);
                ASSERT_EQ(entries.size(), 3u);
                for (int c = 0; c < 3; c++) {
                    Evaluator e{in, entries[c].first, entries[c].second, {}};
                    e.vars = {{"nx", unit.x},
                              {"ny", unit.y},
                              {"nz", unit.z},
                              {"co", cos(angle)},
                              {"si", sin(angle)}};
                    double v = e.sum();
                    ASSERT_TRUE(e.ok && e.at == e.end)
                        << wlJoin(in, entries[c].first, entries[c].second);
                    EXPECT_NEAR(v, m[r][c], 1e-12) << "row " << r << " column " << c;
                }
            }
        }
    }
}

// The calls the README shows a Mathematica user exist as shown: installed
// functions with their patterns' argument counts, package functions public.
TEST(PackageText, ReadmeCallsNameWhatThePackageDefines)
{
    std::ifstream file(std::string(QX_SOURCE_DIR) + "/README.md");
    std::string line, section;
    bool inside = false;
    std::vector<std::string> code;
    while (std::getline(file, line)) {
        if (line.compare(0, 3, "## ") == 0)
            inside = line == "## From Mathematica";
        else if (inside && line.compare(0, 4, "    ") == 0)
            code.push_back(line.substr(4));
    }
    std::map<std::string, int> installed = installedPatterns();
    std::set<std::string> publicNames;
    for (const auto &u : usageTexts(PUBLIC_USAGE_FIRST, PUBLIC_USAGE_LAST))
        publicNames.insert(u.first);
    int checked = 0;
    for (const std::string &c : code) {
        WlInput in = wlLex(c);
        if (!in.error.empty() || !wlIsCall(in, 0))
            continue;  // shell lines
        for (size_t k = 0; k < in.tokens.size(); k++) {
            if (!wlIsCall(in, k) || in.tokens[k].text.compare(0, 2, "Qx") != 0)
                continue;
            const std::string &name = in.tokens[k].text;
            if (installed.count(name)) {
                EXPECT_EQ((int)wlArguments(in, k + 1).size(), installed[name]) << c;
            } else {
                EXPECT_TRUE(publicNames.count(name)) << name << " in: " << c;
            }
            checked++;
        }
    }
    EXPECT_GE(checked, 4);
}
