// The package text read as Mathematica input, without a kernel: every group
// one complete input; installed functions and reference symbols named in the
// right context and called with their patterns' argument counts; messages,
// options and usage texts as documented; the rotation the package computes
// equal to the viewer's; the package's decisions on graphics as a Mathematica
// 3 to 5 kernel makes them.
#include <gtest/gtest.h>
#include <math.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "link/link_internal.h"
#include "link/package/package.h"
#include "link/requests_internal.h"
#include "tests/package_groups.h"
#include "tests/wl_lexer.h"

// GROUPS must equal packageGroupCount(), so groups() lexes every group and no more. PACKAGE_BEGINS
// is the first group that the context checks treat as inside the package. PUBLIC_USAGE_FIRST and
// PUBLIC_USAGE_LAST bound, both inclusive, the groups from which usageTexts collects the public
// names that several tests compare against.
enum { GROUPS = 263, PACKAGE_BEGINS = 53, PUBLIC_USAGE_FIRST = 54, PUBLIC_USAGE_LAST = 100 };

// packageGroupText skips g NUL terminators in packageText and copies up to the next one. It does
// no bounds check, so g must stay below the group count; every caller here loops below GROUPS.
static std::string groupText(int g) { return packageGroupText(g); }

// Lexes each group once and hands out the same vector on every later call, so the many scans below
// share one lexing. The returned reference stays valid because nothing adds to the vector after
// the first fill.
static const std::vector<WlInput> &groups()
{
    // A function-local static, so the cache lasts across tests; the empty() test means only the
    // first call fills it.
    static std::vector<WlInput> lexed;
    if (lexed.empty())
        for (int g = 0; g < GROUPS; g++)
            lexed.push_back(wlLex(groupText(g)));
    // Indexed by group number: groups()[g] is the lexed form of groupText(g).
    return lexed;
}

// All tokens of an input joined by wlJoin. The expectations it is compared against are written
// without blanks, as groupStartingWith's texts are.
static std::string joined(const WlInput &in)
{
    // The range is half-open, from token 0 up to tokens.size(), which covers the whole input.
    return wlJoin(in, 0, static_cast<int>(in.tokens.size()));
}

// A plain prefix test used on joined inputs.
static bool startsWith(const std::string &text, const std::string &start)
{
    // compare reads at most start.size() characters of text, so a text shorter than start compares
    // unequal. For example, "ab" against the start "abc" gives false.
    return text.compare(0, start.size(), start) == 0;
}

// The statements of a group: token ranges between the semicolons outside
// every bracket.
static std::vector<std::pair<int, int>> statements(const WlInput &in)
{
    // Each range is half-open, [first token, first token after the statement).
    std::vector<std::pair<int, int>> ranges;
    // k runs up to n inclusive, so a last statement with no semicolon after it is still closed, at
    // n.
    int first = 0, n = static_cast<int>(in.tokens.size());
    for (int k = 0; k <= n; k++) {
        // Every token is skipped except a semicolon at depth 0 and the end position k == n. A
        // semicolon inside f[a; b] is therefore part of one statement.
        if (k < n && !(in.tokens[k].kind == WL_OPERATOR && in.tokens[k].text == ";" &&
                       in.tokens[k].depth == 0))
            continue;
        // Empty ranges are dropped. For the tokens "a ; b ;" (n = 4) the ranges are {0,1} and
        // {2,3}; at k = 4, first is already 4, so the trailing semicolon adds nothing.
        if (k > first)
            ranges.push_back({first, k});
        // The next statement starts after the semicolon, which belongs to neither range.
        first = k + 1;
    }
    return ranges;
}

// Installed heads with the argument counts of their patterns.
static std::map<std::string, int> installedPatterns()
{
    // Keys are the heads as the patterns write them, which the context test compares with
    // wlShortName of the package's symbols.
    std::map<std::string, int> heads;
    // Walks funcTable, the table of installed functions, one entry per pattern.
    for (int i = 0; i < FUNC_TABLE_SIZE; i++) {
        // Each pattern is lexed on its own, as a complete input.
        WlInput in = wlLex(funcTable[i].pattern);
        // A pattern that does not lex is reported but does not stop the test; it is then left out
        // of the map.
        EXPECT_EQ(in.error, "") << funcTable[i].pattern;
        // Entries that fail to lex or do not begin with a call are skipped, which leaves the map
        // short of FUNC_TABLE_SIZE; the size check in the context test catches that.
        if (!in.error.empty() || !wlIsCall(in, 0))
            continue;
        // The count is the number of arguments inside the bracket at token 1. A second pattern
        // with the same head overwrites the first and also shrinks the map, for example "f[x_]"
        // and then "f[x_, y_]" leaves f with 2.
        heads[in.tokens[0].text] = static_cast<int>(wlArguments(in, 1).size());
    }
    return heads;
}

// Symbols other than installed heads that groups write with a context. Both the context test and
// its Global` rule treat them as known names.
static const std::set<std::string> REFERENCE_SYMBOLS = {"QxScene3D", "QxMesh3D", "QxTexture2D",
                                                        "$QxTexturePath"};

// Pins the lexer behaviour the package checks build on: nested part brackets, nested comments,
// strings that hold comment openers or brackets, string escapes, and which inputs count as
// incomplete.
TEST(WlLexer, ReadsWhatTheChecksRelyOn)
{
    // A case is complete when wlLex reports an empty error.
    struct {
        const char *input;
        // false covers unclosed brackets, mismatched brackets, a dangling :=, an open string or
        // comment, a top-level comma and a stray closing bracket.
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
    // The input is lexed a second time only to print its error message beside a failing case.
    for (const auto &c : cases)
        EXPECT_EQ(wlLex(c.input).error.empty(), c.complete)
            << c.input << ": " << wlLex(c.input).error;

    // The C++ literal is the input x = "a\"b\\c\[NewLine]", a string with an escaped quote, an
    // escaped backslash and a named character.
    WlInput in = wlLex("x = \"a\\\"b\\\\c\\[NewLine]\"");
    // Three tokens: the symbol x, the operator = and one string.
    ASSERT_EQ(in.tokens.size(), 3u);
    EXPECT_EQ(in.tokens[2].value, "a\"b\\c\\[NewLine]");

    in = wlLex("Global`qxZoom[f[1, {2, 3}], p[[1, 2]]]");
    // A context-qualified symbol followed by a bracket counts as a call.
    ASSERT_TRUE(wlIsCall(in, 0));
    // wlShortName drops the context, so lookups by bare name find both spellings.
    EXPECT_EQ(wlShortName(in.tokens[0].text), "qxZoom");
    // Commas inside nested calls, lists and part brackets do not split arguments. This call has
    // two arguments despite four commas.
    EXPECT_EQ(wlArguments(in, 1).size(), 2u);
    // Empty brackets give no argument at all, not one empty one.
    EXPECT_EQ(wlArguments(wlLex("f[]"), 1).size(), 0u);
}

TEST(PackageText, EveryGroupIsOneCompleteInput)
{
    // A differing count means either GROUPS is stale or the package text gained or lost a group;
    // everything below indexes by GROUPS.
    ASSERT_EQ(packageGroupCount(), GROUPS);
    // Each group must lex cleanly by itself, since the kernel receives the groups one at a time.
    for (int g = 0; g < GROUPS; g++) {
        const WlInput &in = groups()[g];
        // The message prints the group's whole text, so a failure shows the input that did not
        // lex.
        EXPECT_EQ(in.error, "") << "group " << g << ": " << groupText(g);
        // newlineAtTop is the lexer's flag for a newline outside every bracket; no group may carry
        // one.
        EXPECT_FALSE(in.newlineAtTop) << "group " << g;
    }
}

// Groups before the package run in the installing context and name the
// installed functions bare; from the package on, a bare name would be a
// symbol of the package's own context, so every one carries Global`. Any
// other Global` name would be a symbol nothing defines.
TEST(PackageText, InstalledNamesAndReferenceSymbolsCarryTheirContext)
{
    // The installed functions and their argument counts, keyed by bare head.
    std::map<std::string, int> installed = installedPatterns();
    // Every funcTable entry must contribute a distinct head; a smaller map means a pattern failed
    // to lex, was no call, or shares its head with another.
    ASSERT_EQ(installed.size(), (size_t)FUNC_TABLE_SIZE);
    for (int g = 0; g < GROUPS; g++) {
        // Every token of every group is checked, but only symbols are of interest.
        for (const WlToken &t : groups()[g].tokens) {
            if (t.kind != WL_SYMBOL)
                continue;
            // The bare name decides whether the symbol is known, whatever context it was written
            // with.
            std::string name = wlShortName(t.text);
            // Known means an installed head or one of REFERENCE_SYMBOLS.
            bool known = installed.count(name) || REFERENCE_SYMBOLS.count(name);
            // Groups below PACKAGE_BEGINS must spell known names bare: t.text must equal the name
            // with no context.
            if (g < PACKAGE_BEGINS) {
                if (known) {
                    EXPECT_EQ(t.text, name) << "group " << g;
                }
            } else {
                // From the package on, a known name must be written exactly as Global` followed by
                // the bare name.
                if (known) {
                    EXPECT_EQ(t.text, "Global`" + name) << "group " << g;
                }
                // 7 is the length of "Global`". Any symbol with that context must also be known,
                // so a misspelled installed name fails here.
                if (t.text.compare(0, 7, "Global`") == 0) {
                    EXPECT_TRUE(known) << "group " << g << ": " << t.text;
                }
            }
        }
    }
}

TEST(PackageText, CallsOfInstalledFunctionsHaveTheirPatternsArgumentCounts)
{
    // The same map as in the context test, keyed by bare head.
    std::map<std::string, int> installed = installedPatterns();
    // Collects the installed functions that some group calls, for the coverage check after the
    // scan.
    std::set<std::string> called;
    for (int g = 0; g < GROUPS; g++) {
        const WlInput &in = groups()[g];
        for (size_t k = 0; k < in.tokens.size(); k++) {
            // Each token position is tried as the head of a call; positions that are not calls are
            // skipped.
            if (!wlIsCall(in, k))
                continue;
            // The bare name, so both Global`qxZoom[...] and qxZoom[...] are matched against the
            // pattern of qxZoom.
            std::string name = wlShortName(in.tokens[k].text);
            auto it = installed.find(name);
            // Calls of anything that is not installed, such as built-ins or package functions, are
            // not counted.
            if (it == installed.end())
                continue;
            called.insert(name);
            // The failure message prints the call from its head to the closing bracket, which is
            // the match of the opening bracket at k + 1.
            EXPECT_EQ((int)wlArguments(in, k + 1).size(), it->second)
                << "group " << g << ": "
                << wlJoin(in, static_cast<int>(k), in.tokens[k + 1].match + 1);
        }
    }
    // The internal entries are reached only through the package; only the
    // depth picture and the stereogram have no package function.
    for (const auto &entry : installed) {
        // A lowercase first letter marks an internal entry, as the usage test pins each of them
        // with the "used internaly" text.
        const std::string &name = entry.first;
        // Every internal entry except the two named ones must be called somewhere in the package
        // text.
        if (islower(static_cast<unsigned char>(name[0])) && name != "qxRawWriteDepthPNG" &&
            name != "qxRawWriteSIRDS") {
            EXPECT_TRUE(called.count(name)) << name << " is never called";
        }
    }
}

// Messages defined as name::tag = "text".
static std::map<std::string, std::string> definedMessages(bool usage)
{
    // Keyed by name::tag exactly as written, so a qualified and a bare name give different keys.
    std::map<std::string, std::string> messages;
    for (int g = 0; g < GROUPS; g++) {
        const auto &t = groups()[g].tokens;
        // The window of five tokens, symbol :: symbol = string, must fit inside the input, hence k
        // + 4 < size.
        for (size_t k = 0; k + 4 < t.size(); k++) {
            // usage selects one kind: true keeps only ::usage definitions, false keeps every other
            // tag. A later definition of the same key overwrites the earlier one.
            if (t[k].kind == WL_SYMBOL && t[k + 1].text == "::" && t[k + 2].kind == WL_SYMBOL &&
                t[k + 3].text == "=" && t[k + 4].kind == WL_STRING &&
                (t[k + 2].text == "usage") == usage)
                messages[t[k].text + "::" + t[k + 2].text] = t[k + 4].value;
        }
    }
    return messages;
}

// Messages given to a list of names by one mapping:
// Map[(MessageName[#, "tag"] = "text") &, {names}].
static std::map<std::string, std::string> mappedMessages()
{
    // Keys are name::tag for each name of the mapped list; the value is the one text the mapping
    // assigns.
    std::map<std::string, std::string> messages;
    for (int g = 0; g < GROUPS; g++) {
        const WlInput &in = groups()[g];
        const auto &t = in.tokens;
        for (size_t k = 0; k < t.size(); k++) {
            // Only calls whose head is exactly Map are examined.
            if (!wlIsCall(in, k) || t[k].text != "Map")
                continue;
            // The first argument is the mapped function, the second the list of names.
            auto args = wlArguments(in, k + 1);
            // The offsets below read the function (MessageName[#, "tag"] = "text") &, which lexes
            // as ( MessageName [ # , "tag" ] = "text" ) &: the tag is at a + 5 and the text at a +
            // 8. That is eleven tokens, which passes the length test of 10.
            int a = args[0].first;
            // A usage tag is excluded here; usageTexts reads those mappings instead.
            if (args.size() != 2 || args[0].second - a < 10 || t[a + 1].text != "MessageName" ||
                t[a + 3].text != "#" || t[a + 5].kind != WL_STRING || t[a + 7].text != "=" ||
                t[a + 8].kind != WL_STRING || t[a + 5].value == "usage")
                continue;
            // The second argument's first and last tokens are its braces, so the scan runs
            // strictly between them. Each symbol inside gets the mapped message.
            for (int n = args[1].first + 1; n < args[1].second - 1; n++)
                if (t[n].kind == WL_SYMBOL)
                    messages[t[n].text + "::" + t[a + 5].value] = t[a + 8].value;
        }
    }
    return messages;
}

TEST(PackageText, MessagesAreTheDocumentedTextsAndGetTheirArguments)
{
    // The documented messages: each must be defined with exactly this text.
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
    // Every non-usage message of every group.
    std::map<std::string, std::string> defined = definedMessages(false);
    for (const auto &m : expected) {
        // ASSERT ends the test at the first missing message, since defined[...] would otherwise
        // insert an empty entry and report a misleading text.
        ASSERT_TRUE(defined.count(m.first)) << m.first;
        EXPECT_EQ(defined[m.first], m.second) << m.first;
    }
    // Messages of our own: the palette without a notebook front end, and a
    // call that finds no viewer running.
    for (const auto &m : defined) {
        // Apart from the documented ones, only the palette's nofe message may be defined directly.
        if (!expected.count(m.first)) {
            EXPECT_EQ(m.first, "QxCreatePalette::nofe");
        }
    }
    // The noviewer messages come from a mapping, not from name::tag definitions.
    std::map<std::string, std::string> mapped = mappedMessages();
    // The mapping must exist at all, or the loop below would check nothing.
    EXPECT_FALSE(mapped.empty());
    for (const auto &m : mapped) {
        // substr from the position of "::" gives "::tag", so only the noviewer tag passes.
        EXPECT_EQ(m.first.substr(m.first.find("::")), "::noviewer");
        EXPECT_EQ(m.second, "No Quorvex viewer is running: Get[\"Lumarix.m\"], the file that "
                            "quorvex +qxcp writes, starts one.");
        // Adding the mapped messages lets the Message scan below find, for example,
        // QxShow3D::noviewer.
        defined.insert(m);
    }

    // Every Message[name::tag, ...] of the package names a defined message
    // and brings as many arguments as its text has places.
    int calls = 0;
    // Every Message call in every group, at any depth.
    for (int g = 0; g < GROUPS; g++) {
        const WlInput &in = groups()[g];
        for (size_t k = 0; k < in.tokens.size(); k++) {
            if (!wlIsCall(in, k) || in.tokens[k].text != "Message")
                continue;
            // args[0] is the message name; the rest are the values for its `n` places.
            auto args = wlArguments(in, k + 1);
            // The name as written, for example QxShow3D::noint joined from its three tokens.
            std::string name = wlJoin(in, args[0].first, args[0].second);
            // MessageName[f, "tag"] of a function given as argument: the
            // guard test checks every f has it; its text is one for all.
            const WlToken &first = in.tokens[args[0].first];
            // MessageName[f, "tag"] is six tokens, MessageName [ f , "tag" ], so the tag string is
            // at offset 4.
            if (first.text == "MessageName" && args[0].second - args[0].first == 6) {
                // The value of the string token, without its quotes.
                std::string tag = in.tokens[args[0].first + 4].value;
                // Any mapped name with that tag stands in for f; they all share one text, so the
                // place count does not depend on which one is chosen.
                for (const auto &m : mapped)
                    if (m.first.substr(m.first.find("::") + 2) == tag)
                        name = m.first;
            }
            // A Message of an undefined name ends the test, because defined[name] below would
            // otherwise be empty.
            ASSERT_TRUE(defined.count(name)) << "group " << g << ": " << name;
            // places is the highest d from 1 to 9 whose `d` occurs in the text. For "`1` must be a
            // number." it is 1, so that Message call needs two arguments.
            int places = 0;
            for (char d = '1'; d <= '9'; d++)
                if (defined[name].find(std::string("`") + d + "`") != std::string::npos)
                    places = d - '0';
            // The count of values after the name must equal the highest place, for example two
            // arguments in all for "`1` must be a number.".
            EXPECT_EQ((int)args.size() - 1, places) << "group " << g << ": " << name;
            // Counts the Message calls checked.
            calls++;
        }
    }
    // At least one Message call must have been checked, so an empty scan cannot pass.
    EXPECT_GT(calls, 0);
}

// Declared ahead because OptionsAndDefaults uses it before its definition.
static std::vector<std::pair<std::string, std::string>> usageTexts(int first, int last);

TEST(PackageText, OptionsAndDefaults)
{
    // Each value is an ordered list of rule texts as wlJoin gives them, so order and number
    // formatting (30 against 30.) both count.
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
    // Public names from the usage texts, which decide whether an option lives in the public
    // context.
    std::set<std::string> publicNames;
    for (const auto &u : usageTexts(PUBLIC_USAGE_FIRST, PUBLIC_USAGE_LAST))
        publicNames.insert(u.first);
    std::map<std::string, std::vector<std::string>> found;
    // Only groups from the package on can set Options.
    for (int g = PACKAGE_BEGINS; g < GROUPS; g++) {
        const WlInput &in = groups()[g];
        const auto &t = in.tokens;
        // The window Options [ name ] = { is six tokens, with the head at k + 2.
        for (size_t k = 0; k + 5 < t.size(); k++) {
            // This shape matches only a direct setting with a single-token head and a literal
            // list.
            if (!(t[k].text == "Options" && t[k + 1].text == "[" && t[k + 3].text == "]" &&
                  t[k + 4].text == "=" && t[k + 5].text == "{"))
                continue;
            std::vector<std::string> rules;
            // The arguments of the brace at k + 5, one rule each.
            for (auto a : wlArguments(in, k + 5)) {
                rules.push_back(wlJoin(in, a.first, a.second));
                // An option the user can give lives in the package's public
                // context: it has a usage text there.
                std::string option = t[a.first].text;
                EXPECT_TRUE(publicNames.count(option)) << option;
            }
            // A head set twice would let the second setting replace the first, so it is reported.
            EXPECT_FALSE(found.count(t[k + 2].text)) << t[k + 2].text << " set twice";
            found[t[k + 2].text] = rules;
        }
    }
    // The found map must equal expected exactly: the same heads, and for each the same rules in
    // the same order.
    EXPECT_EQ(found, expected);
}

// Usage texts in group order: name::usage = "text", or one mapping of a
// suffix over a list of names.
static std::vector<std::pair<std::string, std::string>> usageTexts(int first, int last)
{
    // Pairs of name and text, in the order the groups and statements give them.
    std::vector<std::pair<std::string, std::string>> texts;
    // Both bounds are inclusive.
    for (int g = first; g <= last; g++) {
        const WlInput &in = groups()[g];
        const auto &t = in.tokens;
        // Each top-level statement of the group is one usage definition or one mapping.
        for (auto st : statements(in)) {
            int a = st.first;
            // The direct form is exactly five tokens: name :: usage = "text".
            if (st.second - a == 5 && t[a + 1].text == "::" && t[a + 2].text == "usage" &&
                t[a + 4].kind == WL_STRING) {
                texts.push_back({t[a].text, t[a + 4].value});
                continue;
            }
            // Otherwise the text for each name is the name followed by the last string of the
            // statement that is not "usage". For example, QxTexture with the suffix " is an option
            // for QxApplyTexture and QxShow3D." gives the text the usage test expects.
            std::string suffix;
            for (int k = a; k < st.second; k++)
                if (t[k].kind == WL_STRING && t[k].value != "usage")
                    suffix = t[k].value;
            // Any statement of another shape, or a mapping with no suffix string, is reported with
            // the whole group.
            EXPECT_TRUE(t[a].text == "Map" && wlIsCall(in, a) && !suffix.empty())
                << "group " << g << ": " << joined(in);
            // Without a call there are no arguments to read, so the statement is skipped after
            // being reported.
            if (!wlIsCall(in, a))
                continue;
            auto args = wlArguments(in, a + 1);
            // The last argument is the list of names; its braces are skipped.
            for (int k = args.back().first + 1; k < args.back().second - 1; k++)
                if (t[k].kind == WL_SYMBOL)
                    texts.push_back({t[k].text, t[k].text + suffix});
        }
    }
    return texts;
}

// Only the names, in order, so the tests can compare the sequence with an expected vector.
static std::vector<std::string> namesOf(const std::vector<std::pair<std::string, std::string>> &t)
{
    std::vector<std::string> names;
    for (const auto &p : t)
        names.push_back(p.first);
    return names;
}

TEST(PackageText, UsageTexts)
{
    // Groups 13 to 52 lie before PACKAGE_BEGINS and hold the usage texts of the installed
    // functions and symbols.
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
    // A vector comparison, so both the order and the count of usage definitions are fixed.
    EXPECT_EQ(namesOf(installing), installingNames);
    for (const auto &u : installing) {
        // Internal entries, those with a lowercase first letter, all share one text pattern.
        if (islower(static_cast<unsigned char>(u.first[0]))) {
            EXPECT_EQ(u.second, u.first + "[] is used internaly by Quorvex.");
        }
    }
    // The last four names are the texture type identifiers QxLuminantTexture to QxRGBAlphaTexture.
    for (size_t k = installing.size() - 4; k < installing.size(); k++)
        EXPECT_EQ(installing[k].second,
                  installing[k].first + " is used as texture type identifyer.");
    // All ::usage definitions, keyed as name::usage.
    std::map<std::string, std::string> usage = definedMessages(true);
    // operator[] yields an empty text for a missing key, so a missing usage shows as a mismatch
    // against "".
    EXPECT_EQ(usage["QxClear::usage"], "QxClear[] clears the Quorvex window.");
    EXPECT_EQ(usage["QxZoom::usage"], "QxZoom[value] zooms in (value<1) or out (value>1).");
    EXPECT_EQ(usage["$QxTexturePath::usage"],
              "$QxTexturePath is the global list of texture directories.");

    // The public usage texts, from the package's public section.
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
                                                  "QxLookAtMatrix",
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
    // Fixes the order and the full list of public names; later tests build their public-name sets
    // from the same range.
    EXPECT_EQ(namesOf(pub), publicNames);
    // Entries 6 to 11 are the six QxApplyTexture options, from QxTexture to QxScaleTexture. The
    // size bound keeps a short list from being read past its end.
    for (size_t k = 6; k < 12 && k < pub.size(); k++)
        EXPECT_EQ(pub[k].second, pub[k].first + " is an option for QxApplyTexture and QxShow3D.");
    // The last six names are the mapping identifiers from QxPlaneMapping on.
    for (size_t k = pub.size() - 6; k < pub.size(); k++)
        EXPECT_EQ(pub[k].second, pub[k].first + " is used as texture mapping identifyer.");
    // The usage text of QxShow3D must read exactly as given.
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
    // Stays empty when no group matches, in which case the caller gets "" and the failure below.
    std::string found;
    // Every group is compared, so a second group with the same start is seen.
    for (int g = 0; g < GROUPS; g++) {
        std::string text = joined(groups()[g]);
        // A prefix comparison on the joined text; a group shorter than the start never matches.
        if (text.compare(0, start.size(), start) == 0) {
            // A second match is reported; the last matching group is the one returned.
            EXPECT_EQ(found, "") << "two groups start with " << start;
            found = text;
        }
    }
    // No matching group is a failure, but the function still returns, so callers see an empty
    // string.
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
    // Every FilterOptions call in every group, counted so the test cannot pass by finding none.
    for (int g = 0; g < GROUPS; g++) {
        const WlInput &in = groups()[g];
        for (size_t k = 0; k < in.tokens.size(); k++) {
            if (!wlIsCall(in, k) || in.tokens[k].text != "FilterOptions")
                continue;
            uses++;
            // Each call gives the function and then the options, two arguments.
            EXPECT_EQ(wlArguments(in, k + 1).size(), 2u) << "group " << g;
            // The k >= 2 check guards the look-back at the two tokens before the head.
            EXPECT_FALSE(k >= 2 && in.tokens[k - 1].text == "@@" &&
                         in.tokens[k - 2].text == "Sequence")
                << "group " << g << ": " << joined(in);
        }
    }
    // At least one call must have been found.
    EXPECT_GT(uses, 0);
}

TEST(PackageText, FullOptionsOfNamedOptionsAreValuesNotRules)
{
    // Only two-argument FullOptions calls are checked: neither side of one may be a /.
    // replacement.
    for (int g = 0; g < GROUPS; g++) {
        const WlInput &in = groups()[g];
        const auto &t = in.tokens;
        for (size_t k = 0; k < t.size(); k++) {
            // One-argument calls and calls of other heads are skipped.
            if (!wlIsCall(in, k) || t[k].text != "FullOptions" ||
                wlArguments(in, k + 1).size() != 2)
                continue;
            // The token index of the call's closing bracket, read from the match of its opening
            // bracket at k + 1.
            int close = t[k + 1].match;
            // The k > 0 guard keeps the look-back in range; the same check is then made just after
            // the closing bracket.
            EXPECT_FALSE(k > 0 && t[k - 1].text == "/.") << "group " << g << ": " << joined(in);
            EXPECT_FALSE(close + 1 < (int)t.size() && t[close + 1].text == "/.")
                << "group " << g << ": " << joined(in);
        }
    }
    // QxWorldLightSources reads the lights as First of FullOptions[g,{LightSources}], a value, not
    // a rule to replace.
    std::string world = groupStartingWith("QxWorldLightSources[");
    EXPECT_NE(world.find("&,First[FullOptions[g,{LightSources}]]]"), std::string::npos) << world;
}

TEST(PackageText, WritersShowTheirGraphicWithTheOptionsTheyWereGiven)
{
    // isGraphic accepts the three graphic heads; showFirst clears the viewer's scene and then
    // shows the graphic with the options given.
    EXPECT_EQ(groupStartingWith("isGraphic[g_]:="),
              "isGraphic[g_]:=MatchQ[g,_Graphics3D|_SurfaceGraphics|_MeshGraphics3D];"
              "showFirst[g_,opts___]:=(Global`QxClear[];QxShow3D[g,opts])");
    // One writer and what its form without a graphic is passed after the file.
    struct {
        const char *writer;
        // An empty passed means only the file is passed.
        const char *passed;  // what the form without graphic receives
    } writers[] = {
        {"QxWritePOVRay", ",opts"},
        {"QxWriteDXF", ",opts"},
        {"QxWritePNG", ",opts"},
        {"QxWrite3DMF", ",opts"},
        {"QxWriteVRML", ",FilterOptions[QxWriteVRML,Sequence@@Flatten[{opts}]]"},
        {"QxWriteEPS", ",FilterOptions[QxWriteEPS,Sequence@@Flatten[{opts}]]"},
        {"QxWriteOFF", ""},
    };
    // Each writer's graphic form must be exactly one group: the left side, then withViewer around
    // showing the graphic and calling the form without graphic.
    for (const auto &w : writers) {
        // The left side every writer shares: a file string, a graphic by isGraphic and options by
        // OptionQ.
        std::string lhs = std::string(w.writer) + "[file_String,g_?isGraphic,opts___?OptionQ]";
        // For QxWriteOFF the whole group is
        // lhs:=withViewer[QxWriteOFF,(showFirst[g,opts];QxWriteOFF[file])].
        EXPECT_EQ(groupStartingWith(lhs), lhs + ":=withViewer[" + w.writer +
                                              ",(showFirst[g,opts];" + w.writer + "[file" +
                                              w.passed + "])]");
    }
}

// A name starting with ` is the notebook's directory's: every writer hands the
// viewer its file name made the same way.
TEST(PackageText, EveryWriterTakesItsFileNameAsTheOthersDo)
{
    // The writer names actually found, compared with the full set at the end.
    std::set<std::string> writers;
    for (const WlInput &in : groups()) {
        // Joined without blanks, so "[writerFileName[file]" can be matched as one string.
        std::string text = joined(in);
        // Searches from at + 1 after each hit, so every occurrence of Global`qx is visited once.
        for (size_t at = text.find("Global`qx"); at != std::string::npos;
             at = text.find("Global`qx", at + 1)) {
            // The name ends at the next bracket after the context.
            size_t open = text.find('[', at);
            // The offset 7 skips "Global`", leaving for example qxRawWritePNG.
            std::string name = text.substr(at + 7, open - at - 7);
            // Only names containing Write are writers; other installed calls are skipped.
            if (name.find("Write") == std::string::npos)
                continue;
            writers.insert(name);
            // 21 is the length of "[writerFileName[file]": the first argument must be the file
            // name as writerFileName makes it. The message shows 60 characters from the call.
            EXPECT_EQ(text.compare(open, 21, "[writerFileName[file]"), 0) << text.substr(at, 60);
        }
    }
    // Exactly these seven writers, so an added or renamed one must be listed here.
    EXPECT_EQ(writers, (std::set<std::string>{"qxRawWritePNG", "qxRawWritePOVRay", "qxRawWriteVRML",
                                              "qxWrite3DMF", "qxWriteDXF", "qxWriteOFF",
                                              "qxWritePostScript"}));
}

// The meshes of a list share one plot range and are shown with the options
// given, in order; only the first may start a new scene.
TEST(PackageText, AListOfMeshesIsShownWithItsOptions)
{
    // The list form of QxShow3D: a list of meshes and options.
    std::string lhs = "QxShow3D[l:{__MeshGraphics3D},opts___?OptionQ]";
    // The whole group is pinned: r is the list's PlotRange, each mesh is rebuilt with its own
    // PlotRange rule replaced by r, the first is shown with the options given, and the rest with
    // QxNewScene->False ahead of them.
    EXPECT_EQ(groupStartingWith(lhs),
              lhs +
                  ":=withViewer[QxShow3D,Module[{r=PlotRange[l],m},m=Map[MeshGraphics3D[#[[1]],"
                  "#[[2]],#[[3]],#[[4]],Prepend[Select[#[[5]],First[#]=!=PlotRange&],PlotRange->"
                  "r]]&,l];Join[{QxShow3D[First[m],opts]},Map[QxShow3D[#,QxNewScene->False,opts]&,"
                  "Rest[m]]]]]");
}

TEST(PackageText, NumericSpinRuleTakesOnlyValuesThatBecomeReal)
{
    // A complex angle or axis would match again after N and recurse.
    std::string spin = joined(groups()[0]);
    // Group 0 must be the QxSpin rule; the test reads it by index.
    EXPECT_EQ(spin.compare(0, 7, "QxSpin["), 0) << spin;
    // The condition replaces an exact 0 by 0.0 before testing Head === Real, so an integer 0
    // passes while a complex value fails.
    EXPECT_NE(spin.find("&&VectorQ[N[Prepend[l,angle]]/.0->0.0,Head[#]===Real&]:="),
              std::string::npos)
        << spin;
    // The rule calls QxSpin again with N applied and 0 turned into 0.0, values the condition then
    // accepts.
    EXPECT_NE(spin.find(":=QxSpin[N[angle]/.0->0.0,N[l]/.0->0.0]"), std::string::npos) << spin;
}

TEST(PackageText, QxCloseMatchesTheLinkNameAsItIs)
{
    // QxClose uninstalls each link whose name matches the pattern given by StringMatchQ.
    EXPECT_EQ(groupStartingWith("QxClose[]:="),
              "QxClose[]:=Uninstall/@Select[Links[],StringMatchQ[First[#],\"*velmora*\"]&]");
}

// ---------------------------------------------------------------------------
// The rotation matrix of the package, evaluated for numbers.

struct Evaluator {
    // The lexed input whose tokens are evaluated; the evaluator reads them and never changes them.
    const WlInput &in;
    // The half-open token range still to be read; at advances as tokens are consumed.
    int at, end;
    // The numeric value of each symbol the expression may name; any other symbol fails.
    std::map<std::string, double> vars;
    // Cleared on any token or structure the grammar does not take. The value returned after that
    // is not meaningful.
    bool ok = true;

    // nullptr at the end of the range, which every rule tests before reading.
    const WlToken *peek() { return at < end ? &in.tokens[at] : nullptr; }
    // A number, a symbol in vars, or a parenthesised sum.
    double primary()
    {
        // Running out of tokens where a value is needed is a failure.
        const WlToken *t = peek();
        if (!t) {
            ok = false;
            return 0;
        }
        // The token is consumed before it is classified.
        at++;
        // The number's text is read with atof, so 2 and 2. read alike.
        if (t->kind == WL_NUMBER)
            return atof(t->text.c_str());
        // A symbol that is not in vars falls through to the failure below.
        if (t->kind == WL_SYMBOL && vars.count(t->text))
            return vars[t->text];
        // A parenthesised sum is read recursively.
        if (t->kind == WL_OPEN && t->text == "(") {
            double v = sum();
            // A missing closing parenthesis is a failure.
            if (!peek() || peek()->text != ")")
                ok = false;
            // The position moves one past the closing parenthesis, or past whatever stands in its
            // place.
            at++;
            return v;
        }
        ok = false;
        return 0;
    }
    // Exponentiation binds tightest. Its exponent is read by unary, so 2^-1 gives 0.5, and 2^3^2
    // groups to the right and gives 2^9 = 512.
    double power()
    {
        double base = primary();
        if (peek() && peek()->text == "^") {
            at++;
            return pow(base, unary());
        }
        return base;
    }
    // A leading minus applies to the whole power, so -x^2 with x = 3 gives -9, not 9.
    double unary()
    {
        if (peek() && peek()->text == "-") {
            at++;
            // Recursion handles repeated signs: --x gives x.
            return -unary();
        }
        return power();
    }
    // Multiplication and division, from left to right.
    double product()
    {
        double v = unary();
        // The loop continues while another factor follows.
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
                // A symbol, number or parenthesis right after a factor multiplies, as in the
                // package's nx ny: with nx = 0.5 and ny = 3, "2 nx ny" gives 3.
                v *= unary();  // juxtaposition multiplies
            } else {
                // Any other token ends the product and is left for sum or the caller.
                return v;
            }
        }
    }
    // The loosest level: terms joined by + and -, from left to right. For example "1 - 2 + 3"
    // gives 2.
    double sum()
    {
        // The first term; further terms follow in the loop.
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
                // Stops at the first token that is neither + nor -; the caller checks that the
                // whole range was consumed.
                return v;
            }
        }
    }
};

TEST(PackageText, RotationMatrixRowsEqualTheViewers)
{
    // The first group whose first token is rotationmatrix.
    int g = 0;
    while (g < GROUPS && groups()[g].tokens[0].text != "rotationmatrix")
        g++;
    // A missing group would leave g at GROUPS, which must not be indexed.
    ASSERT_LT(g, GROUPS);
    const WlInput &in = groups()[g];
    // The matrix: the brace that opens a list of three lists.
    int matrix = -1;
    // The last place in the group where two braces open in a row is taken as the matrix.
    for (size_t k = 0; k + 1 < in.tokens.size(); k++)
        if (in.tokens[k].text == "{" && in.tokens[k + 1].text == "{")
            matrix = static_cast<int>(k);
    ASSERT_GE(matrix, 0);
    // The arguments of that brace are its rows.
    auto rows = wlArguments(in, matrix);
    ASSERT_EQ(rows.size(), 3u);

    // Axes of other lengths than 1 are normalised below, so rotationMatrix gets a unit vector.
    const double axes[][3] = {{0, 0, 1}, {1, 2, 3}, {-0.3, 0.5, -2}, {1, 0, 0}};
    // Includes 0, a negative angle and one close to pi.
    const double angles[] = {0.0, 0.7, -2.1, 3.14159};
    for (const auto &axis : axes) {
        for (double angle : angles) {
            double length = sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
            // Unit axis: for {1, 2, 3} the length is sqrt(14), giving about {0.267, 0.535, 0.802}.
            Vec3 unit = {axis[0] / length, axis[1] / length, axis[2] / length};
            double m[3][3];
            // The viewer's rotationMatrix gives the reference matrix m for the same axis and
            // angle.
            rotationMatrix(m, unit, angle);
            for (int r = 0; r < 3; r++) {
                // The three entries of row r, each one expression over nx, ny, nz, co and si.
                auto entries = wlArguments(in, rows[r].first);
                ASSERT_EQ(entries.size(), 3u);
                for (int c = 0; c < 3; c++) {
                    // vars is left empty at construction and filled on the next line.
                    Evaluator e{in, entries[c].first, entries[c].second, {}};
                    // co and si are the cosine and sine of the angle, and nx to nz the unit axis.
                    e.vars = {{"nx", unit.x},
                              {"ny", unit.y},
                              {"nz", unit.z},
                              {"co", cos(angle)},
                              {"si", sin(angle)}};
                    double v = e.sum();
                    // e.at == e.end means the whole entry was read. A token the evaluator does not
                    // take would stop it early and fail here, not leave a partial value.
                    ASSERT_TRUE(e.ok && e.at == e.end)
                        << wlJoin(in, entries[c].first, entries[c].second);
                    // Both values come from the same cosines and sines, so they must agree to
                    // 1e-12.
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
    // QX_SOURCE_DIR comes from the build and locates the README.
    std::ifstream file(std::string(QX_SOURCE_DIR) + "/README.md");
    std::string line, section;
    bool inside = false;
    std::vector<std::string> code;
    // If the file does not open, the loop reads nothing and the check count stays 0, which fails
    // below.
    while (std::getline(file, line)) {
        // Every "## " heading switches the section; only "## From Mathematica" turns it on.
        if (line.compare(0, 3, "## ") == 0)
            inside = line == "## From Mathematica";
        else if (inside && line.compare(0, 4, "    ") == 0)
            code.push_back(line.substr(4));
    }
    // Installed heads with their argument counts.
    std::map<std::string, int> installed = installedPatterns();
    // The public names from the usage section.
    std::set<std::string> publicNames;
    for (const auto &u : usageTexts(PUBLIC_USAGE_FIRST, PUBLIC_USAGE_LAST))
        publicNames.insert(u.first);
    int checked = 0;
    for (const std::string &c : code) {
        WlInput in = wlLex(c);
        // Lines that do not lex, or do not begin with a call, are not Mathematica input.
        if (!in.error.empty() || !wlIsCall(in, 0))
            continue;  // shell lines
        for (size_t k = 0; k < in.tokens.size(); k++) {
            // Only calls whose head starts with Qx are checked; the README writes them bare, so
            // the lookup uses the token text as it stands.
            if (!wlIsCall(in, k) || in.tokens[k].text.compare(0, 2, "Qx") != 0)
                continue;
            const std::string &name = in.tokens[k].text;
            // An installed function must be called with its pattern's argument count; any other Qx
            // call must be a public package function.
            if (installed.count(name)) {
                EXPECT_EQ((int)wlArguments(in, k + 1).size(), installed[name]) << c;
            } else {
                EXPECT_TRUE(publicNames.count(name)) << name << " in: " << c;
            }
            checked++;
        }
    }
    // At least four calls must have been checked, so a missing or restructured README section
    // fails.
    EXPECT_GE(checked, 4);
}

// A function defined in the private section under a public name lands in
// the public context only when the name was made there first, by its usage.
TEST(PackageText, EveryQxFunctionIsPublic)
{
    // The public names, made by their usage texts before the private section.
    std::set<std::string> publicNames;
    for (const auto &u : usageTexts(PUBLIC_USAGE_FIRST, PUBLIC_USAGE_LAST))
        publicNames.insert(u.first);
    std::set<std::string> defined;
    // Only statements after the public usage texts define functions.
    for (int g = PUBLIC_USAGE_LAST + 1; g < GROUPS; g++) {
        const WlInput &in = groups()[g];
        for (auto st : statements(in)) {
            // The first token of a statement is the defined name for a definition of the form
            // name[...] := ...
            const std::string &name = in.tokens[st.first].text;
            if (in.tokens[st.first].kind == WL_SYMBOL && name.compare(0, 2, "Qx") == 0)
                defined.insert(name);
        }
    }
    // QxLookAtMatrix must be found, so a scan that matched nothing cannot pass.
    EXPECT_TRUE(defined.count("QxLookAtMatrix"));
    for (const std::string &name : defined)
        EXPECT_TRUE(publicNames.count(name)) << name;
}

// The kernel tries a definition free of patterns before one with a
// condition, whatever the order of entry: the palette's guard works only
// when every definition carries its own condition.
TEST(PackageText, PaletteDefinitionsCarryComplementaryConditions)
{
    // The condition of each QxCreatePalette[] definition, in statement order.
    std::vector<std::string> conditions;
    for (int g = PACKAGE_BEGINS; g < GROUPS; g++) {
        const WlInput &in = groups()[g];
        for (auto st : statements(in)) {
            std::string text = wlJoin(in, st.first, st.second);
            // guarded is the head followed directly by /;, a definition that carries its own
            // condition.
            const std::string head = "QxCreatePalette[]", guarded = head + "/;";
            // Statements that do not start with QxCreatePalette[] or have no := are not
            // definitions of it.
            if (!startsWith(text, head) || text.find(":=") == std::string::npos)
                continue;
            // A definition without a condition ends the test, since the extraction below depends
            // on the /; prefix.
            ASSERT_TRUE(startsWith(text, guarded)) << text;
            // The text between "/;" and the first ":=" is the condition.
            conditions.push_back(text.substr(guarded.size(), text.find(":=") - guarded.size()));
        }
    }
    // Exactly two definitions: the one without a notebook front end first, then its complement.
    EXPECT_EQ(conditions, (std::vector<std::string>{"!TrueQ[$Notebooks]", "TrueQ[$Notebooks]"}));
    // Without a front end the palette gives the nofe message and returns $Failed.
    EXPECT_EQ(groupStartingWith("QxCreatePalette[]/;!TrueQ"),
              "QxCreatePalette[]/;!TrueQ[$Notebooks]:=(Message[QxCreatePalette::nofe];$Failed)");
}

// The palette's templates paste calls whose options the functions accept:
// a template that pastes a value its function refuses fails on every use.
TEST(PackageText, PaletteTemplatesPasteValuesTheFunctionsAccept)
{
    // The kinds of value an option takes, as the template check classifies them.
    enum Kind { NUMBER, INTEGER, BOOLEAN, SHADING };
    // Each option a template may paste, with its kind. An option missing here fails the template
    // check.
    const std::map<std::string, Kind> kinds = {
        {"QxDisplayGamma", NUMBER},     {"QxInterlacePNG", BOOLEAN},
        {"VRMLHeadLight", BOOLEAN},     {"VRMLExtrusion", BOOLEAN},
        {"QxQuickDrawLights", BOOLEAN}, {"QxQuickDrawViewPoint", BOOLEAN},
        {"QxGrayBackground", BOOLEAN},  {"QxTubeSegments", INTEGER},
        {"QxLineTubeSize", NUMBER},     {"QxTubeAngle", NUMBER},
        {"QxPointSphereSize", NUMBER},  {"QxPolygonShading", SHADING},
    };
    // Counts checked so the test cannot pass on an empty scan.
    int templates = 0, rules = 0;
    for (int g = PACKAGE_BEGINS; g < GROUPS; g++) {
        const WlInput &in = groups()[g];
        for (size_t k = 0; k < in.tokens.size(); k++) {
            // Only calls inside some bracket are counted; a paletteTemplate call at depth 0 is
            // skipped.
            if (!wlIsCall(in, k) || in.tokens[k].text != "paletteTemplate" ||
                in.tokens[k].depth == 0)
                continue;
            // Each template takes two arguments; the second is the text of the call it pastes.
            auto args = wlArguments(in, k + 1);
            ASSERT_EQ(args.size(), 2u);
            // The string's value, without its quotes.
            std::string call = in.tokens[args[1].first].value;
            // Each \[Placeholder] escape, 14 characters, becomes the symbol x, so the pasted text
            // lexes as an ordinary call.
            for (size_t at; (at = call.find("\\[Placeholder]")) != std::string::npos;)
                call.replace(at, 14, "x");
            // The pasted call must be complete input once the placeholders are replaced.
            WlInput pasted = wlLex(call);
            ASSERT_EQ(pasted.error, "") << call;
            templates++;
            const auto &t = pasted.tokens;
            // Every -> in the pasted call is a rule: the token before it is the option name and
            // the one after it the value.
            for (size_t r = 1; r + 1 < t.size(); r++) {
                if (t[r].text != "->")
                    continue;
                rules++;
                // An option missing from the kinds table is a failure, so new template options
                // must be classified here.
                auto kind = kinds.find(t[r - 1].text);
                ASSERT_NE(kind, kinds.end()) << t[r - 1].text << " in " << call;
                const WlToken &v = t[r + 1];
                // NUMBER takes any number token; INTEGER takes one without a point, so 12 passes
                // and 12. fails; BOOLEAN takes True or False; SHADING takes one of the three
                // shading names.
                bool ok = kind->second == NUMBER ? v.kind == WL_NUMBER
                          : kind->second == INTEGER
                              ? v.kind == WL_NUMBER && v.text.find('.') == std::string::npos
                          : kind->second == BOOLEAN ? v.text == "True" || v.text == "False"
                                                    : v.text == "QxSmooth" || v.text == "QxFlat" ||
                                                          v.text == "QxWireFrame";
                EXPECT_TRUE(ok) << t[r - 1].text << "->" << v.text << " in " << call;
            }
        }
    }
    // Exactly seven templates, and more than fifteen rules among them.
    EXPECT_EQ(templates, 7);
    EXPECT_GT(rules, 15);
}

TEST(PackageText, ShowSaysATubeSegmentCountThatIsNoInteger)
{
    // The QxShow3D definition for single graphics.
    std::string show = groupStartingWith("QxShow3D[g:(_Graphics3D|_MeshGraphics3D),");
    // The option is read from the flattened options with the defaults after them, and anything but
    // an integer gives the message and $Failed.
    size_t check = show.find("seg=QxTubeSegments/.Flatten[{opts}]/.Options[QxShow3D];"
                             "If[!IntegerQ[seg],Message[QxShow3D::noint];Return[$Failed]];");
    ASSERT_NE(check, std::string::npos) << show;
    // The check must come before the graphic is sent to the viewer, so a bad segment count never
    // reaches it.
    EXPECT_LT(check, show.find("Global`QxPutGraphics3D["));
}

// A notebook's file comes from the front end as FrontEnd`FileName[{dirs},
// name, ...]: the notebook's directory is its first part. Display gives back
// the graphic it was given; DisplayString has no effect but its string.
TEST(PackageText, NotebookDirectoryAndMeshDisplays)
{
    // In a notebook, the directory is the first part of the front end's FileName. Otherwise, or
    // without a notebook, it is the current directory with a separator appended.
    EXPECT_EQ(groupStartingWith("GetNotebookDirectory[]:="),
              "GetNotebookDirectory[]:=Module[{f},If[TrueQ[$Notebooks],f=\"FileName\"/."
              "NotebookInformation[EvaluationNotebook[]];If[MatchQ[f,FrontEnd`FileName[_List,___]],"
              "ToFileName[First[f]],Directory[]<>$PathnameSeparator],Directory[]<>"
              "$PathnameSeparator]]");
    // Display turns the mesh into a Graphics3D to draw it, but returns the mesh itself.
    EXPECT_EQ(groupStartingWith("MeshGraphics3D/:Display["),
              "MeshGraphics3D/:Display[f_,g_MeshGraphics3D,r___]:=(Display[f,Graphics3D[g],r];g)");
    // DisplayString converts the same way and returns only the string.
    EXPECT_EQ(
        groupStartingWith("MeshGraphics3D/:DisplayString["),
        "MeshGraphics3D/:DisplayString[g_MeshGraphics3D,r___]:=DisplayString[Graphics3D[g],r]");
}

// ---------------------------------------------------------------------------
// Graphics as a Mathematica 3 to 5 kernel makes them (InputForm of Plot3D,
// ListPlot3D with colours, a saved Graphics3D: the options as one list in the
// last argument), and the package's decisions on them: which argument of a
// surface is its colour array, where a graphic's options are, what plot range
// a surface's mesh gets. Each decision is translated from the package text,
// which is pinned beside it, and run on the fixtures.

struct Expr {
    // For a compound expression, the head's name; List for a list, Rule or RuleDelayed for a rule.
    std::string head;  // an atom: the token as written
    // The arguments of a compound expression, in order; empty for an atom.
    std::vector<Expr> args;
    // True for a number, string or bare symbol, whose head is its text as written.
    bool atom = false;
    // Tells numbers from strings and symbols; isNumber and the numeric decisions read it.
    WlKind kind = WL_SYMBOL;  // of an atom
};

// Reads one expression of a subset of input: atoms, negative numbers, lists, calls and rules, with
// no operators beyond -> and :>.
struct ExprReader {
    const WlInput &in;
    // The next token to read; a complete parse leaves it at size().
    int at = 0;
    // Cleared on any token or structure the subset does not take.
    bool ok = true;

    int size() const { return static_cast<int>(in.tokens.size()); }
    // A rule groups to the right: a -> b -> c reads as Rule[a, Rule[b, c]].
    Expr rule()
    {
        Expr left = primary();
        // Both rule arrows are read the same way; the arrow decides the head.
        if (at < size() && (in.tokens[at].text == "->" || in.tokens[at].text == ":>")) {
            Expr r;
            r.head = in.tokens[at].text == "->" ? "Rule" : "RuleDelayed";
            at++;
            // The right side is read by rule again, which gives the grouping to the right.
            r.args = {left, rule()};
            return r;
        }
        return left;
    }
    Expr primary()
    {
        Expr e;
        // Running out of tokens where an expression is needed is a failure and gives an empty
        // expression.
        if (at >= size()) {
            ok = false;
            return e;
        }
        const WlToken &t = in.tokens[at];
        // A minus directly before a number is folded into one numeric atom, so -0.756802 reads as
        // a number; a minus anywhere else fails.
        if (t.kind == WL_OPERATOR && t.text == "-" && at + 1 < size() &&
            in.tokens[at + 1].kind == WL_NUMBER) {
            e.head = "-" + in.tokens[at + 1].text;
            e.atom = true;
            e.kind = WL_NUMBER;
            // Both the minus and the number are consumed.
            at += 2;
        } else if (t.kind == WL_NUMBER || t.kind == WL_STRING) {
            // Strings keep their quotes in head, so exprText writes them back as they were.
            e.head = t.text;
            e.atom = true;
            e.kind = t.kind;
            at++;
        } else if (t.kind == WL_OPEN && t.text == "{") {
            e.head = "List";
            e.args = sequence(t.match);
        } else if (t.kind == WL_SYMBOL) {
            e.head = t.text;
            e.atom = true;
            at++;
            // A symbol followed by a bracket is a call whose arguments run to the bracket's match.
            if (at < size() && in.tokens[at].text == "[") {
                e.atom = false;
                e.args = sequence(in.tokens[at].match);
            }
        } else {
            // Any other token fails and is skipped, so reading still moves forward.
            ok = false;
            at++;
        }
        return e;
    }
    // The comma-separated expressions of the bracket opened at the current
    // token and closed at token close.
    std::vector<Expr> sequence(int close)
    {
        // Starts at the opening bracket and ends just after close.
        std::vector<Expr> args;
        // at++ steps past the opening bracket. Empty brackets give no arguments, since at then
        // already equals close.
        for (at++; at < close;) {
            args.push_back(rule());
            // A comma separates arguments; the one after the last argument is not required.
            if (at < close && in.tokens[at].kind == WL_COMMA) {
                at++;
            } else if (at < close) {
                // Anything else after an argument fails and jumps to the closing bracket.
                ok = false;
                at = close;
            }
        }
        // The position ends one past the closing bracket whatever happened inside.
        at = close + 1;
        return args;
    }
};

// The input must lex and must be read to its last token as exactly one expression; both are
// expected, not asserted, so a failure still returns what was read.
static Expr parseExpr(const std::string &input)
{
    WlInput in = wlLex(input);
    EXPECT_EQ(in.error, "") << input;
    ExprReader reader{in};
    Expr e = reader.rule();
    EXPECT_TRUE(reader.ok && reader.at == reader.size()) << input;
    return e;
}

// Writes an expression back without blanks and with numbers as written. For example, "{a -> 1,
// f[x]}" reads back as "{a->1,f[x]}", and 0. stays 0.
static std::string exprText(const Expr &e)
{
    if (e.atom)
        return e.head;
    // Rules are written infix with their own arrow, so a delayed rule keeps :>.
    if (e.head == "Rule" || e.head == "RuleDelayed")
        return exprText(e.args[0]) + (e.head == "Rule" ? "->" : ":>") + exprText(e.args[1]);
    // Lists are written in braces, calls with their head and brackets.
    bool list = e.head == "List";
    std::string text = list ? "{" : e.head + "[";
    for (size_t i = 0; i < e.args.size(); i++)
        text += (i ? "," : "") + exprText(e.args[i]);
    return text + (list ? "}" : "]");
}

static bool isList(const Expr &e) { return !e.atom && e.head == "List"; }

// Either rule arrow counts as a rule, as the package's patterns accept _Rule | _RuleDelayed.
static bool isRule(const Expr &e)
{
    return !e.atom && (e.head == "Rule" || e.head == "RuleDelayed");
}

// Only atoms read from number tokens, including folded negative numbers.
static bool isNumber(const Expr &e) { return e.atom && e.kind == WL_NUMBER; }

// OptionQ: a rule, or a list of what OptionQ takes (the empty list too).
static bool optionQ(const Expr &e)
{
    // A rule is an option in itself.
    if (isRule(e))
        return true;
    if (!isList(e))
        return false;
    // A list counts only if every element does, at any depth: {{a->1}} passes and {1} does not.
    // The empty list passes, since the loop then finds nothing.
    for (const Expr &a : e.args)
        if (!optionQ(a))
            return false;
    return true;
}

// MatrixQ: a non-empty list of lists of one length that hold no list.
static bool matrixQ(const Expr &e)
{
    // An atom, a non-list or an empty list is no matrix.
    if (!isList(e) || e.args.empty())
        return false;
    for (const Expr &row : e.args) {
        // Each row must be a list as long as the first; {{1,2},{3}} fails. {{}} passes, since its
        // only row is empty.
        if (!isList(row) || row.args.size() != e.args[0].args.size())
            return false;
        // An element that is itself a list makes the expression deeper than a matrix.
        for (const Expr &x : row.args)
            if (isList(x))
                return false;
    }
    return true;
}

// colorArrayQ[c_] := MatrixQ[c] && !OptionQ[c];
// surfaceColors[SurfaceGraphics[_, c_?colorArrayQ, ___]] := Transpose[c]
// gives the index of the colour array among the surface's arguments, or -1.
static int surfaceColorArgument(const Expr &s)
{
    // Only the second argument is considered. PLOT3D's second argument is a list of rules, not of
    // lists, so it is no matrix. {{PlotRange -> All}} is a matrix but passes optionQ, so neither
    // counts.
    bool colours = s.head == "SurfaceGraphics" && !s.atom && s.args.size() >= 2 &&
                   matrixQ(s.args[1]) && !optionQ(s.args[1]);
    // The index among the arguments, not the transposed array.
    return colours ? 1 : -1;
}

// addReplaceOption[g_[p_, o : ((_Rule | _RuleDelayed | {(_Rule | _RuleDelayed) ...}) ...)],
// opt_, val_]: the options after the primitives, flattened, the option
// replaced where it is or appended, and given back as one list; any other
// graphic unchanged.
static Expr addReplaceOption(const Expr &g, const std::string &opt, const Expr &val)
{
    // An atom or a call with no arguments has no primitives and is returned as it is.
    if (g.atom || g.args.empty())
        return g;
    // All rules after the primitives, in order, whether given loose or in one list.
    std::vector<Expr> options;
    for (size_t i = 1; i < g.args.size(); i++) {
        const Expr &a = g.args[i];
        // A loose rule is taken as it stands.
        if (isRule(a)) {
            options.push_back(a);
            continue;
        }
        // Anything else after the primitives, such as the 3 in Graphics[p, 3], returns the graphic
        // unchanged.
        if (!isList(a))
            return g;
        // Only one level of list is read: a list inside the option list returns the graphic
        // unchanged.
        for (const Expr &r : a.args) {
            if (!isRule(r))
                return g;
            options.push_back(r);
        }
    }
    // The new rule is always written with ->, so a delayed rule it replaces becomes an immediate
    // one, as in the DisplayFunction case.
    Expr rule;
    rule.head = "Rule";
    Expr name;
    name.head = opt;
    name.atom = true;
    rule.args = {name, val};
    bool present = false;
    // Every rule whose left side reads as opt is replaced in its place, not only the first.
    for (Expr &r : options) {
        if (exprText(r.args[0]) == opt) {
            r = rule;
            present = true;
        }
    }
    // An absent option is appended at the end.
    if (!present)
        options.push_back(rule);
    Expr list;
    list.head = "List";
    list.args = options;
    Expr out = g;
    // The result keeps the primitives and puts all options in one list. For Graphics[p,
    // {Frame->True}, ImageSize->10] with ImageSize set to {32,32}, the result is
    // Graphics[p,{Frame->True,ImageSize->{32,32}}].
    out.args = {g.args[0], list};
    return out;
}

// surfacePlotRange[{a_?NumericQ, b_?NumericQ}, r_] := {r[[1]], r[[2]], N[{a, b}]};
// surfacePlotRange[p : {_, _, _}, r_] := MapThread[If[MatchQ[#1, {_?NumericQ,
// _?NumericQ}], N[#1], #2] &, {p, r}]; surfacePlotRange[_, r_] := r
// (N left out: the numbers keep the form they are written in).
static bool numericPair(const Expr &e)
{
    // Exactly two numeric atoms in a list; a pair of lists or of symbols does not qualify.
    return isList(e) && e.args.size() == 2 && isNumber(e.args[0]) && isNumber(e.args[1]);
}

// r must be a list of three ranges, one per axis, since two branches index it.
static Expr surfacePlotRange(const Expr &p, const Expr &r)
{
    Expr out;
    out.head = "List";
    // A single numeric pair sets the height range only: {-0.5, 0.5} gives {r1, r2, {-0.5,0.5}}.
    if (numericPair(p)) {
        out.args = {r.args[0], r.args[1], p};
        return out;
    }
    // Anything that is neither a pair nor a three-element list, such as Automatic, All or 0.5,
    // falls back to r.
    if (!isList(p) || p.args.size() != 3)
        return r;
    // Per axis, a numeric pair is kept and anything else takes r's range. {{1,2}, Automatic,
    // {-0.5,0.5}} gives {{1,2}, r2, {-0.5,0.5}}.
    for (int axis = 0; axis < 3; axis++)
        out.args.push_back(numericPair(p.args[axis]) ? p.args[axis] : r.args[axis]);
    return out;
}

// The statements of the group that defines surfToMesh, as translated above.
TEST(PackageGraphics, DecisionsAreTheTranslatedOnes)
{
    // The group that holds the colour and plot-range decisions and surfToMesh.
    std::string group = groupStartingWith("colorArrayQ[");
    WlInput in = wlLex(group);
    std::vector<std::string> found;
    // Each top-level statement, joined, in order.
    for (auto st : statements(in))
        found.push_back(wlJoin(in, st.first, st.second));
    // Six translated definitions and surfToMesh as the seventh.
    ASSERT_EQ(found.size(), 7u) << group;
    const std::vector<std::string> translated = {
        "colorArrayQ[c_]:=MatrixQ[c]&&!OptionQ[c]",
        "surfaceColors[SurfaceGraphics[_,c_?colorArrayQ,___]]:=Transpose[c]",
        "surfaceColors[_]:={}",
        "surfacePlotRange[{a_?NumericQ,b_?NumericQ},r_]:={r[[1]],r[[2]],N[{a,b}]}",
        "surfacePlotRange[p:{_,_,_},r_]:=MapThread[If[MatchQ[#1,{_?NumericQ,_?NumericQ}],N[#1],#2]&,"
        "{p,r}]",
        "surfacePlotRange[_,r_]:=r",
    };
    // The first six statements must read exactly as the translations above them in C++.
    for (size_t k = 0; k < translated.size(); k++)
        EXPECT_EQ(found[k], translated[k]);

    // surfToMesh takes the surface apart only through Options, which reads
    // the options in either form, and surfaceColors; the heights come from
    // its pattern.
    const std::string &mesh = found[6];
    // surfToMesh binds the whole surface as s and takes the heights h from the pattern.
    EXPECT_TRUE(startsWith(mesh, "surfToMesh[s:SurfaceGraphics[h_List,___]]:=")) << mesh;
    int uses = 0;
    // The scan starts 8 tokens into the statement, past the s that names the pattern, so only uses
    // on the right side are counted.
    for (int k = statements(in)[6].first + 8; k < statements(in)[6].second; k++) {
        // Every use of s is checked against the two allowed forms.
        if (in.tokens[k].text != "s")
            continue;
        // Two tokens before and one after: Options [ s ] joins to "Options[s]".
        std::string around =
            in.tokens[k - 2].text + in.tokens[k - 1].text + "s" + in.tokens[k + 1].text;
        // Any other use of s, for example reading its parts by index, would rely on the argument
        // layout.
        EXPECT_TRUE(around == "Options[s]" || around == "surfaceColors[s]") << around;
        uses++;
    }
    // Three uses in all, in either form.
    EXPECT_EQ(uses, 3);
    // The mesh's PlotRange is the given one, or Automatic, completed from the grid's ranges, then
    // replaces any PlotRange rule in the options.
    EXPECT_NE(
        mesh.find("pr=surfacePlotRange[PlotRange/.o/.PlotRange->Automatic,{{ua,ub},{va,vb},"
                  "{Min[z],Max[z]}}];o=Append[Select[o,First[#]=!=PlotRange&],PlotRange->pr]"),
        std::string::npos)
        << mesh;

    // The package's addReplaceOption, which the C++ addReplaceOption above follows, pinned as one
    // group.
    EXPECT_EQ(groupStartingWith("addReplaceOption["),
              "addReplaceOption[g_[p_,o:((_Rule|_RuleDelayed|{(_Rule|_RuleDelayed)...})...)],opt_,"
              "val_]:=Module[{l=Flatten[{o}]},g[p,If[MemberQ[First/@l,opt],Map[If[First[#]===opt,"
              "opt->val,#]&,l],Append[l,opt->val]]]];addReplaceOption[g_,_,_]:=g");
}

// Plot3D[Sin[x y], {x, 0, 3}, {y, 0, 3}] as the kernel gives it, on a
// smaller grid: the README's example.
static const char PLOT3D[] =
    "SurfaceGraphics[{{0., 0., 0.}, {0., 0.997495, 0.14112}, {0., 0.14112, -0.756802}}, "
    "{PlotRange -> Automatic, DisplayFunction :> $DisplayFunction, ColorOutput -> Automatic, "
    "Axes -> True, PlotLabel -> None, AxesLabel -> None, Ticks -> Automatic, Prolog -> {}, "
    "Epilog -> {}, AxesStyle -> Automatic, Background -> Automatic, DefaultColor -> Automatic, "
    "DefaultFont :> $DefaultFont, RotateLabel -> True, Frame -> False, FrameStyle -> Automatic, "
    "FrameTicks -> Automatic, FrameLabel -> None, PlotRegion -> Automatic, "
    "ImageSize -> Automatic, TextStyle :> $TextStyle, FormatType :> $FormatType, "
    "ViewPoint -> {1.3, -2.4, 2.}, ViewCenter -> Automatic, ViewVertical -> {0., 0., 1.}, "
    "Boxed -> True, BoxRatios -> {1, 1, 0.4}, BoxStyle -> Automatic, ClipFill -> Automatic, "
    "ColorFunction -> Automatic, ColorFunctionScaling -> True, FaceGrids -> None, "
    "HiddenSurface -> True, Lighting -> True, LightSources -> {{{1., 0., 1.}, RGBColor[1, 0, 0]}, "
    "{{1., 1., 1.}, RGBColor[0, 1, 0]}, {{0., 1., 1.}, RGBColor[0, 0, 1]}}, Mesh -> True, "
    "MeshRange -> {{0., 3.}, {0., 3.}}, MeshStyle -> Automatic, Plot3Matrix -> Automatic, "
    "Shading -> True, SphericalRegion -> False, AmbientLight -> GrayLevel[0]}]";

TEST(PackageGraphics, TheColourArrayIsAMatrixThatIsNoListOfOptions)
{
    // A two-by-three grid of heights shared by the cases.
    const std::string heights = "{{0., 1., 2.}, {1., 2., 3.}}";
    struct {
        std::string surface;
        // The index expected from surfaceColorArgument: 1 for a colour array, -1 for none.
        int colours;  // index of the colour array among the arguments, -1 none
    } cases[] = {
        {PLOT3D, -1},
        {"SurfaceGraphics[" + heights + ", {{Hue[0.], Hue[0.5]}}, {PlotRange -> All, " +
             "MeshRange -> {{0, 2}, {0, 1}}, BoxRatios -> {1, 1, 0.4}}]",
         1},
        {"SurfaceGraphics[" + heights + ", {{RGBColor[1, 0, 0], GrayLevel[0.5]}}, " +
             "MeshRange -> {{0, 2}, {0, 1}}, PlotRange -> All]",
         1},
        {"SurfaceGraphics[" + heights + ", {{SurfaceColor[GrayLevel[1]], Hue[0.3]}}]", 1},
        {"SurfaceGraphics[" + heights + ", MeshRange -> {{0, 2}, {0, 1}}, PlotRange -> {-1, 1}]",
         -1},
        {"SurfaceGraphics[" + heights + "]", -1},
        {"SurfaceGraphics[" + heights + ", {}]", -1},
        {"SurfaceGraphics[" + heights + ", {{PlotRange -> All}}]", -1},
    };
    // Each surface is parsed and its colour argument compared with the expected index.
    for (const auto &c : cases)
        EXPECT_EQ(surfaceColorArgument(parseExpr(c.surface)), c.colours) << c.surface;
}

TEST(PackageGraphics, OptionsAreReplacedWhereverTheyAre)
{
    // One primitive list shared by every case.
    const std::string p = "{Line[{{0,0},{1,1}}]}";
    struct {
        // The graphic, the option and value to set, and the expected text as exprText writes it.
        std::string graphic, option, value, result;
    } cases[] = {
        // One list, as Plot and Graphics[Graphics3D[...]] give it: the rule
        // replaced inside it, or added to it; never after it, where the
        // first occurrence would win.
        {"Graphics[" + p + ", {AspectRatio -> 0.618034, ImageSize -> Automatic}]", "ImageSize",
         "{64,64}", "Graphics[" + p + ",{AspectRatio->0.618034,ImageSize->{64,64}}]"},
        {"Graphics[" + p + ", {PlotRange -> All, Frame -> True}]", "AspectRatio", "1",
         "Graphics[" + p + ",{PlotRange->All,Frame->True,AspectRatio->1}]"},
        {"Graphics[" + p + ", {DisplayFunction :> $DisplayFunction}]", "DisplayFunction",
         "Identity", "Graphics[" + p + ",{DisplayFunction->Identity}]"},
        // A sequence, or both: read alike.
        {"Graphics[" + p + ", AspectRatio -> 1, Frame -> True]", "AspectRatio", "0.5",
         "Graphics[" + p + ",{AspectRatio->0.5,Frame->True}]"},
        {"Graphics[" + p + ", {Frame -> True}, ImageSize -> 10]", "ImageSize", "{32,32}",
         "Graphics[" + p + ",{Frame->True,ImageSize->{32,32}}]"},
        {"Graphics[" + p + "]", "ImageSize", "{64,64}", "Graphics[" + p + ",{ImageSize->{64,64}}]"},
        {"Graphics[" + p + ", {}]", "ImageSize", "{64,64}",
         "Graphics[" + p + ",{ImageSize->{64,64}}]"},
        // Anything else after the primitives: left as it is.
        {"Graphics[" + p + ", 3]", "ImageSize", "{64,64}", "Graphics[" + p + ",3]"},
    };
    // The value is parsed too, so {64,64} enters as a list, not a string.
    for (const auto &c : cases)
        EXPECT_EQ(exprText(addReplaceOption(parseExpr(c.graphic), c.option, parseExpr(c.value))),
                  c.result)
            << c.graphic;
}

// The grid stands for PLOT3D: MeshRange gives x and y, and its smallest and largest heights give
// z.
TEST(PackageGraphics, ASurfacesMeshHasAPlotRangeForEveryAxis)
{
    // What the grid gives: MeshRange and the smallest and largest height.
    Expr grid = parseExpr("{{0., 3.}, {0., 3.}, {-0.756802, 0.997495}}");
    struct {
        // A given PlotRange and the range the mesh is expected to get.
        const char *given, *result;
    } cases[] = {
        {"Automatic", "{{0.,3.},{0.,3.},{-0.756802,0.997495}}"},
        {"All", "{{0.,3.},{0.,3.},{-0.756802,0.997495}}"},
        {"{-0.5, 0.5}", "{{0.,3.},{0.,3.},{-0.5,0.5}}"},
        {"{{1, 2}, Automatic, {-0.5, 0.5}}", "{{1,2},{0.,3.},{-0.5,0.5}}"},
        {"{{0, 1}, {0, 2}, {0, 3}}", "{{0,1},{0,2},{0,3}}"},
        {"{Automatic, All, Automatic}", "{{0.,3.},{0.,3.},{-0.756802,0.997495}}"},
        {"0.5", "{{0.,3.},{0.,3.},{-0.756802,0.997495}}"},
    };
    // Automatic, All and 0.5 all fall back to the grid's ranges.
    for (const auto &c : cases)
        EXPECT_EQ(exprText(surfacePlotRange(parseExpr(c.given), grid)), c.result) << c.given;
}

// A saved Graphics3D carries its options as one list too: the package reads
// them with Options and FullOptions and its primitives as the first argument,
// and turns or moves the primitives alone.
TEST(PackageGraphics, Graphics3DPrimitivesAreTheFirstArgument)
{
    // A Graphics3D as a kernel saves it: primitives first, all options in one list.
    Expr saved = parseExpr(
        "Graphics3D[{Polygon[{{0., 0., 0.}, {1., 0., 0.}, {0., 1., 0.}}], "
        "Line[{{0., 0., 0.}, {0., 0., 1.}}]}, {PlotRange -> Automatic, BoxRatios -> {1, 1, 0.4}, "
        "ViewPoint -> {1.3, -2.4, 2.}, Epilog -> {Line[{{0, 0}, {1, 1}}]}}]");
    // Exactly two arguments: primitives and options.
    ASSERT_EQ(saved.args.size(), 2u);
    EXPECT_TRUE(isList(saved.args[0]));
    // The option list passes optionQ, so a reader of options finds them here.
    EXPECT_TRUE(optionQ(saved.args[1]));
    // A Graphics3D never has a colour argument, whatever its second argument holds.
    EXPECT_EQ(surfaceColorArgument(saved), -1);

    // The QxShow3D definition for single graphics.
    std::string show = groupStartingWith("QxShow3D[g:(_Graphics3D|_MeshGraphics3D),");
    // A graphic with no options gets BoxRatios->Automatic; the four values come from FullOptions,
    // which reads the option list in either form.
    EXPECT_NE(show.find("o=If[Length[Options[g]]==0,{BoxRatios->Automatic},Options[g]];{range,vp,"
                        "vv,amb}=FullOptions[g,{PlotRange,ViewPoint,ViewVertical,AmbientLight}]"),
              std::string::npos);
    // The primitives come from First[g], not from the whole graphic.
    EXPECT_NE(show.find("prims=If[Head[g]===Graphics3D,Flatten[{convertNumbersToC[First[g]]},1]"),
              std::string::npos);
    // The 2D Epilog line is an option, not a primitive to turn or move.
    for (const char *start : {"QxRotate3D[g_Graphics3D,", "QxTranslate3D[g_Graphics3D,"}) {
        std::string text = groupStartingWith(start);
        // No replacement on the whole graphic, which would also reach the Epilog's Line.
        EXPECT_EQ(text.find("g/."), std::string::npos) << text;
        // The rotation or translation replaces coordinates in the primitives alone, matching Line,
        // Polygon and Point with a point list.
        EXPECT_NE(text.find("Graphics3D[First[g]/.(h:(Line|Polygon|Point))[p_List]:>"),
                  std::string::npos)
            << text;
        // The options are passed on unchanged after the new primitives.
        EXPECT_NE(text.find(",Sequence@@Rest[g]]"), std::string::npos) << text;
    }
}

// ---------------------------------------------------------------------------
// The package on a 3 to 5 kernel: a viewer that has ended, options as a list,
// a mesh without a plot range, colours of every form, localised variables.

// The right-hand side of a definition statement: the tokens after its first
// := outside every bracket, or an empty range.
static std::pair<int, int> rightHandSide(const WlInput &in, std::pair<int, int> st)
{
    // The depth of the statement's first token, so only a := at that same level counts.
    int depth = in.tokens[st.first].depth;
    // The first := at that depth splits the statement; the right side is everything after it.
    for (int k = st.first; k < st.second; k++)
        if (in.tokens[k].text == ":=" && in.tokens[k].depth == depth)
            return {k + 1, st.second};
    // An empty range when there is no :=, so callsAnyOf finds nothing in it.
    return {st.second, st.second};
}

static bool callsAnyOf(const WlInput &in, std::pair<int, int> range,
                       const std::set<std::string> &names)
{
    // Token text is compared as written, so names in the set must carry the context the package
    // writes them with.
    for (int k = range.first; k < range.second; k++)
        if (wlIsCall(in, k) && names.count(in.tokens[k].text))
            return true;
    return false;
}

// Every definition of a public function that talks to the viewer, itself or
// through a helper, first asks whether a viewer answers: an ended one would
// give a flood of link messages and a huge unevaluated result. One message
// then says how to start a viewer, and the answer is $Failed.
TEST(PackageText, EveryCallThatReachesTheViewerIsGuarded)
{
    // The installed heads as the package groups write them, with Global`.
    std::set<std::string> reaching;
    for (const auto &entry : installedPatterns())
        reaching.insert("Global`" + entry.first);
    std::set<std::string> helpers;
    // Only private definitions after the public usage texts can be helpers.
    for (int g = PUBLIC_USAGE_LAST + 1; g < GROUPS; g++) {
        const WlInput &in = groups()[g];
        for (auto st : statements(in)) {
            const std::string &name = in.tokens[st.first].text;
            // Lowercase names whose right side calls a reaching name become helpers, in one pass
            // over the groups.
            if (islower(static_cast<unsigned char>(name[0])) &&
                callsAnyOf(in, rightHandSide(in, st), reaching))
                helpers.insert(name);
        }
    }
    // showFirst and mergePlotRange must be found, so the helper scan is shown to work.
    EXPECT_TRUE(helpers.count("showFirst") && helpers.count("mergePlotRange"));
    // Public functions that call a helper reach the viewer too.
    reaching.insert(helpers.begin(), helpers.end());
    // viewerLiveQ calls the viewer itself but is the guard, so calling it does not need a guard.
    reaching.erase("viewerLiveQ");

    std::set<std::string> publicNames;
    for (const auto &u : usageTexts(PUBLIC_USAGE_FIRST, PUBLIC_USAGE_LAST))
        publicNames.insert(u.first);
    // The noviewer messages from their mapping, keyed name::noviewer.
    std::map<std::string, std::string> noviewer = mappedMessages();
    std::set<std::string> guarded;
    for (int g = PUBLIC_USAGE_LAST + 1; g < GROUPS; g++) {
        const WlInput &in = groups()[g];
        for (auto st : statements(in)) {
            const std::string &name = in.tokens[st.first].text;
            // The right side of each definition.
            auto rhs = rightHandSide(in, st);
            // Only public functions that reach the viewer need the guard.
            if (!publicNames.count(name) || !callsAnyOf(in, rhs, reaching))
                continue;
            std::string text = wlJoin(in, st.first, st.second);
            // The right side must start with a withViewer call; ASSERT stops before wlArguments
            // reads a bracket that is not there.
            ASSERT_TRUE(in.tokens[rhs.first].text == "withViewer" && wlIsCall(in, rhs.first))
                << text;
            // withViewer's closing bracket is the last token, so it wraps the whole right side.
            EXPECT_EQ(in.tokens[rhs.first + 1].match, rhs.second - 1) << text;
            auto args = wlArguments(in, rhs.first + 1);
            // Two arguments: the function's own name and the held body.
            ASSERT_EQ(args.size(), 2u) << text;
            // The first argument is the function itself, so the message names it.
            EXPECT_EQ(wlJoin(in, args[0].first, args[0].second), name) << text;
            // Every guarded function needs its own noviewer message.
            EXPECT_TRUE(noviewer.count(name + "::noviewer")) << name;
            guarded.insert(name);
        }
    }
    const std::set<std::string> expected = {
        "QxShow3D",    "QxPasteGraphics", "QxWritePOVRay",     "QxWriteDXF",   "QxWritePNG",
        "QxWrite3DMF", "QxWriteVRML",     "QxWriteEPS",        "QxWriteOFF",   "QxPolygonReduce",
        "QxRotate3D",  "QxTranslate3D",   "QxGetLightSources", "QxPutTexture", "QxApplyTexture"};
    // The guarded set must be exactly these fifteen functions.
    EXPECT_EQ(guarded, expected);

    // The guard: a harmless call that a live viewer answers with an integer,
    // its link messages kept quiet (Quiet is not in a 3 to 5 kernel), and the
    // body held until the answer came.
    const std::string live =
        "IntegerQ[Block[{$Messages={}},Check[Global`DravikPoolSize[],$Failed]]]";
    // The group starting with cleanQxLink holds the guard's definitions.
    std::string link = groupStartingWith("cleanQxLink[]:=");
    // viewerLiveQ, the HoldRest attribute and withViewer must appear together and in this order.
    // HoldRest keeps the body unevaluated until the guard answers.
    EXPECT_NE(link.find(";viewerLiveQ[]:=" + live +
                        ";SetAttributes[withViewer,HoldRest];"
                        "withViewer[f_,body_]:=If[viewerLiveQ[],body,Message[MessageName[f,"
                        "\"noviewer\"]];$Failed];"),
              std::string::npos)
        << link;
    // DravikPoolSize, the probe, is installed with no arguments.
    EXPECT_EQ(installedPatterns()["DravikPoolSize"], 0);
    // It is also the first funcTable entry.
    EXPECT_EQ(std::string(funcTable[0].pattern), "DravikPoolSize[]");

    // The start-up file asks the same question of the link it installed: a
    // dead one is uninstalled and forgotten before the decision to install,
    // so "The Lumarix is running." is said only of a viewer that answers.
    WlInput startup = wlLex(startupInstallText);
    ASSERT_EQ(startup.error, "");
    std::vector<std::vector<std::string>> ifs;
    // Every If call outside every bracket.
    for (size_t k = 0; k < startup.tokens.size(); k++) {
        if (!wlIsCall(startup, k) || startup.tokens[k].text != "If" || startup.tokens[k].depth)
            continue;
        std::vector<std::string> parts;
        // Each argument joined without blanks.
        for (auto a : wlArguments(startup, k + 1))
            parts.push_back(wlJoin(startup, a.first, a.second));
        ifs.push_back(parts);
    }
    // Exactly two top-level Ifs.
    ASSERT_EQ(ifs.size(), 2u);
    // A link that is known but does not answer is uninstalled quietly and forgotten by setting
    // $QxLink to Null.
    EXPECT_EQ(ifs[0],
              (std::vector<std::string>{"MemberQ[Links[],$QxLink]&&!" + live,
                                        "Block[{$Messages={}},Uninstall[$QxLink]];$QxLink=Null"}));
    // The second If has three parts; its middle part, taken when no link is installed, is not
    // pinned here.
    ASSERT_EQ(ifs[1].size(), 3u);
    EXPECT_EQ(ifs[1][0], "!MemberQ[Links[],$QxLink]");
    // The running message is printed only in the branch taken when the link is still a member.
    EXPECT_EQ(ifs[1][2], "Print[\"The Lumarix is running.\"]");
}

// Names a 3 to 5 kernel does not know: each would stay unevaluated there.
TEST(PackageText, UsesNoFunctionOfLaterKernels)
{
    // Names that a 3 to 5 kernel leaves unevaluated; any symbol token with exactly one of these
    // texts fails.
    const std::set<std::string> later = {"Quiet",
                                         "FilterRules",
                                         "OptionValue",
                                         "OptionsPattern",
                                         "Opacity",
                                         "ColorConvert",
                                         "Rasterize",
                                         "NotebookDirectory",
                                         "FileNameJoin",
                                         "FileBaseName",
                                         "FileNameTake",
                                         "Association",
                                         "Riffle",
                                         "Tally",
                                         "SortBy",
                                         "GatherBy",
                                         "DeleteDuplicates",
                                         "Accumulate",
                                         "Dynamic",
                                         "Manipulate",
                                         "Grid",
                                         "Row",
                                         "Column",
                                         "Style",
                                         "Image",
                                         "LinkConnectedQ",
                                         "CurrentValue",
                                         "Echo",
                                         "AllTrue",
                                         "AnyTrue"};
    // The package groups and the three start-up texts are all checked.
    std::vector<std::string> texts;
    for (int g = 0; g < GROUPS; g++)
        texts.push_back(groupText(g));
    texts.push_back(startupInstallText);
    texts.push_back(startupCloseText);
    texts.push_back(startupTexturePathText);
    // Each text is lexed and every symbol token compared.
    for (const std::string &text : texts) {
        WlInput in = wlLex(text);
        for (const WlToken &t : in.tokens)
            if (t.kind == WL_SYMBOL) {
                EXPECT_FALSE(later.count(t.text)) << t.text << " in " << text;
            }
    }
}

// Built-in functions take options as a sequence, a list, or both; so does the
// package: every place that reads them flattens {opts} first, and what it
// hands to FilterOptions is the flat sequence.
TEST(PackageText, OptionsAreReadAsAListOrASequence)
{
    // Counts checked so the test cannot pass on an empty scan.
    int reads = 0, filters = 0;
    for (int g = PACKAGE_BEGINS; g < GROUPS; g++) {
        const WlInput &in = groups()[g];
        const auto &t = in.tokens;
        for (size_t k = 0; k + 2 < t.size(); k++) {
            // Every {opts} must be the whole argument of a Flatten call.
            if (t[k].text == "{" && t[k + 1].text == "opts" && t[k + 2].text == "}") {
                // The bracket before it must close right after the closing brace, at k + 3, so
                // Flatten[{opts}] stands alone and not as Flatten[{opts}, ...].
                EXPECT_TRUE(k >= 2 && t[k - 2].text == "Flatten" && t[k - 1].text == "[" &&
                            t[k - 1].match == static_cast<int>(k) + 3)
                    << "group " << g << ": " << joined(in);
                reads++;
            }
            // Every FilterOptions call passes the flattened options as a sequence.
            if (wlIsCall(in, k) && t[k].text == "FilterOptions") {
                auto args = wlArguments(in, k + 1);
                ASSERT_EQ(args.size(), 2u);
                // Only this exact second argument passes.
                EXPECT_EQ(wlJoin(in, args[1].first, args[1].second), "Sequence@@Flatten[{opts}]")
                    << "group " << g << ": " << joined(in);
                filters++;
            }
        }
    }
    // More than 30 reads and more than 5 FilterOptions calls.
    EXPECT_GT(reads, 30);
    EXPECT_GT(filters, 5);

    // The calls as a user writes them: the arguments after the graphic or the
    // file all pass OptionQ, so opts___?OptionQ takes them, and the value
    // read through Flatten[{opts}] is the first rule for the name, wherever
    // it stands.
    struct {
        // A call as a user writes it, an option, and the value the package would read for it, ""
        // when none.
        const char *call, *option, *value;
    } cases[] = {
        {"QxShow3D[g, {QxNewScene -> True}]", "QxNewScene", "True"},
        {"QxShow3D[g, QxNewScene -> True]", "QxNewScene", "True"},
        {"QxShow3D[g, {QxTubeSegments -> 6}, QxNewScene -> True]", "QxNewScene", "True"},
        {"QxShow3D[g, {{QxLineTubeSize -> 0.02}}, QxLineTubeSize -> 0.5]", "QxLineTubeSize",
         "0.02"},
        {"QxShow3D[g, {}]", "QxNewScene", ""},
        {"QxWritePNG[\"a.png\", {QxDisplayGamma -> 2.2, QxInterlacePNG -> True}]", "QxInterlacePNG",
         "True"},
        {"QxWriteDXF[\"a.dxf\", g, {QxTubeSegments -> 8}]", "QxTubeSegments", "8"},
    };
    for (const auto &c : cases) {
        Expr call = parseExpr(c.call);
        // fixed is the number of leading arguments that are not options: 1 for QxShow3D[g, ...], 2
        // for QxWriteDXF["a.dxf", g, ...], and 1 for QxWritePNG["a.png", ...].
        size_t fixed = call.args[0].head == "g" ? 1 : (call.args[1].head == "g" ? 2 : 1);
        std::vector<Expr> flat;
        std::vector<const Expr *> pending;
        for (size_t i = fixed; i < call.args.size(); i++) {
            // Every argument after them must pass OptionQ, so the pattern opts___?OptionQ takes
            // them all.
            EXPECT_TRUE(optionQ(call.args[i])) << c.call;
            pending.push_back(&call.args[i]);
        }
        // Flatten[{opts}], depth first and in order.
        std::function<void(const Expr &)> flatten = [&](const Expr &e) {
            if (isList(e))
                for (const Expr &a : e.args)
                    flatten(a);
            else
                flat.push_back(e);
        };
        // Each pending argument is flattened in turn, so their order is kept.
        for (const Expr *e : pending)
            flatten(*e);
        std::string value;
        // The first rule for the name wins: {{QxLineTubeSize -> 0.02}}, QxLineTubeSize -> 0.5
        // flattens to the 0.02 rule first.
        for (const Expr &r : flat) {
            // Everything left after flattening must be a rule.
            ASSERT_TRUE(isRule(r)) << c.call;
            if (exprText(r.args[0]) == c.option) {
                value = exprText(r.args[1]);
                break;
            }
        }
        // With {} nothing is flattened and the value stays "".
        EXPECT_EQ(value, c.value) << c.call;
    }
}

// meshRange[p_] := Map[{Min[#], Max[#]} &, Transpose[Flatten[p, 1]]]: per
// axis the smallest and largest coordinate of the grid's points.
static Expr meshRange(const Expr &grid)
{
    // Each axis starts with the widest possible bounds, so the first point sets both.
    double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    // The grid is rows of points, each point a list of three coordinates.
    for (const Expr &row : grid.args)
        for (const Expr &p : row.args) {
            // Every point must have three coordinates; the loop below reads at most three either
            // way.
            EXPECT_EQ(p.args.size(), 3u) << exprText(p);
            for (int axis = 0; axis < 3 && axis < (int)p.args.size(); axis++) {
                // Coordinates are read from the atom's text with atof.
                double x = atof(p.args[axis].head.c_str());
                low[axis] = fmin(low[axis], x);
                high[axis] = fmax(high[axis], x);
            }
        }
    std::string text = "{";
    for (int axis = 0; axis < 3; axis++) {
        char pair[64];
        // %g prints whole numbers without a point, so the points in the test give
        // {{0,1},{0,2},{-1,2}}.
        snprintf(pair, sizeof pair, "%s{%g, %g}", axis ? ", " : "", low[axis], high[axis]);
        text += pair;
    }
    // Read back as an expression so surfacePlotRange can take it.
    return parseExpr(text + "}");
}

// What QxShow3D takes from a mesh: PlotRange[mesh], which it transposes, so a
// matrix of three {min, max} pairs whatever the mesh's options say.
TEST(PackageGraphics, AMeshWithoutAPlotRangeTakesItFromItsPoints)
{
    // A mesh's PlotRange is its given PlotRange, or Automatic, completed from meshRange of its
    // points.
    EXPECT_NE(groupStartingWith("PlotRange[MeshGraphics3D[")
                  .find("PlotRange[MeshGraphics3D[_,_,p_,_,opts_List]]:=surfacePlotRange["
                        "PlotRange/.opts/.PlotRange->Automatic,meshRange[p]];"),
              std::string::npos);
    // meshRange pinned as the C++ meshRange follows it.
    EXPECT_EQ(groupStartingWith("meshRange[p_]:="),
              "meshRange[p_]:=Map[{Min[#],Max[#]}&,Transpose[Flatten[p,1]]]");
    std::string show = groupStartingWith("QxShow3D[g:(_Graphics3D|_MeshGraphics3D),");
    // QxShow3D takes the range of the graphic and transposes it, which needs the three-by-two
    // matrix checked below.
    EXPECT_NE(show.find("range=PlotRange[g];"), std::string::npos);
    EXPECT_NE(show.find("Transpose[range]"), std::string::npos);

    // Two rows of three points; x spans 0 to 1, y 0 to 2, and z -1 to 2.
    const std::string points = "{{{0, 0, 0}, {0, 1, 0.5}, {0, 2, 0}}, "
                               "{{1, 0, 1}, {1, 1, 2}, {1, 2, -1}}}";
    struct {
        // The mesh's option list and the range it is expected to get.
        std::string options, range;
    } cases[] = {
        // As the usage text shows it: no options at all.
        {"{}", "{{0,1},{0,2},{-1,2}}"},
        {"{Boxed -> False}", "{{0,1},{0,2},{-1,2}}"},
        {"{PlotRange -> All}", "{{0,1},{0,2},{-1,2}}"},
        {"{PlotRange -> {-3, 3}}", "{{0,1},{0,2},{-3,3}}"},
        {"{PlotRange -> {{0, 5}, Automatic, {-1, 1}}}", "{{0,5},{0,2},{-1,1}}"},
        {"{PlotRange -> {{0, 1}, {0, 1}, {0, 1}}}", "{{0,1},{0,1},{0,1}}"},
    };
    for (const auto &c : cases) {
        // The points are the third argument and the options the fifth, as the pattern
        // MeshGraphics3D[_,_,p_,_,opts_List] takes them.
        Expr mesh = parseExpr("MeshGraphics3D[2, 3, " + points + ", {}, " + c.options + "]");
        ASSERT_EQ(mesh.args.size(), 5u);
        // Without a PlotRange rule, the range given is Automatic.
        Expr given = parseExpr("Automatic");
        // Each PlotRange rule in the options sets the given value; the cases have at most one.
        for (const Expr &r : mesh.args[4].args)
            if (exprText(r.args[0]) == "PlotRange")
                given = r.args[1];
        // The range from the points, completed or overridden by the given one.
        Expr range = surfacePlotRange(given, meshRange(mesh.args[2]));
        EXPECT_EQ(exprText(range), c.range) << c.options;
        // Whatever the options, the result is a matrix of three {min, max} pairs.
        EXPECT_TRUE(matrixQ(range) && range.args.size() == 3 && range.args[0].args.size() == 2)
            << c.options;
    }
}

// hueToRGB as the package computes it (s and v default to 1).
static void hueToRGB(double h, double s, double v, double rgb[3])
{
    // A negative hue with zero saturation gives gray at the brightness v.
    if (s == 0 && h < 0) {
        rgb[0] = rgb[1] = rgb[2] = v;
        return;
    }
    // Only the fraction of the hue counts, and a negative one wraps into [0, 1).
    double hh = fmod(h, 1.0);
    if (hh < 0)
        hh += 1.0;
    // Six sectors: i is the sector and f the position inside it.
    hh *= 6;
    int i = static_cast<int>(floor(hh));
    // For Hue[0.5] with s = v = 1: hh = 3, i = 3, f = 0, p = 0, q = 1 and t = 0, so the table
    // gives {p, q, v} = {0, 1, 1}.
    double f = hh - i, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    // The RGB of each sector in the order of the six sector indices.
    const double table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    for (int c = 0; c < 3; c++)
        rgb[c] = i >= 0 && i < 6 ? table[i][c] : 0;
}

// rgbTriple[col] := colorToRGB[col] /. RGBColor[r_, g_, b_, ___] :> {r, g, b},
// colorToRGB taking the colour out of SurfaceColor and converting Hue,
// GrayLevel and CMYKColor; lists are converted element by element. Gives the
// triple, or false for what no rule converts.
static bool rgbTriple(const Expr &c, double rgb[3])
{
    // An argument's number, read from the atom's text.
    auto arg = [&](size_t i) { return atof(c.args[i].head.c_str()); };
    // An atom has no arguments, so it matches none of the rules below and gives false.
    size_t n = c.atom ? 0 : c.args.size();
    // SurfaceColor is converted through its first colour only; any further arguments are ignored.
    if (c.head == "SurfaceColor" && n >= 1)
        return rgbTriple(c.args[0], rgb);
    // Hue takes one to three arguments; missing saturation and brightness are 1.
    if (c.head == "Hue" && n >= 1 && n <= 3) {
        hueToRGB(arg(0), n > 1 ? arg(1) : 1, n > 2 ? arg(2) : 1, rgb);
        return true;
    }
    if (c.head == "GrayLevel" && n >= 1) {
        // GrayLevel gives its level on all three components.
        rgb[0] = rgb[1] = rgb[2] = arg(0);
        return true;
    }
    // Each component is 1 - min(1, component + black). CMYKColor[0.2, 0, 0, 0.1] gives {0.7, 0.9,
    // 0.9}.
    if (c.head == "CMYKColor" && n >= 4) {
        for (int k = 0; k < 3; k++)
            rgb[k] = 1 - fmin(1, arg(k) + arg(3));
        return true;
    }
    // RGBColor keeps its first three components; a fourth is ignored.
    if (c.head == "RGBColor" && n >= 3) {
        for (int k = 0; k < 3; k++)
            rgb[k] = arg(k);
        return true;
    }
    // Any other head, or too few arguments, converts to nothing.
    return false;
}

// Lights, ambient light and mesh cells as a 3 to 5 kernel writes them: every
// colour reaches the viewer as the RGB triple its reader takes, the forms the
// primitives' colours come in included.
TEST(PackageGraphics, LightAmbientAndMeshColoursBecomeTriplesInEveryForm)
{
    // The group that defines the colour conversion, starting with prepMeshColors[{}].
    std::string conversion = groupStartingWith("prepMeshColors[{}]:=");
    // colorToRGB unwraps SurfaceColor and turns Hue, GrayLevel and CMYKColor into RGBColor;
    // rgbTriple then keeps three components.
    EXPECT_NE(conversion.find(
                  "colorToRGB[col_]:=col/.SurfaceColor[x_,___]:>x/.Hue[a__]:>hueToRGB[a]/."
                  "GrayLevel[a_,___]:>RGBColor[a,a,a]/.CMYKColor[cy_,m_,y_,k_,___]:>RGBColor[1-"
                  "Min[1,cy+k],1-Min[1,m+k],1-Min[1,y+k]];rgbTriple[col_]:=colorToRGB[col]/."
                  "RGBColor[r_,g_,b_,___]:>{r,g,b}"),
              std::string::npos)
        << conversion;
    // Mesh colours become their dimensions and one flat numeric list of triples.
    EXPECT_EQ(groupStartingWith("prepMeshColors[c_List]:="),
              "prepMeshColors[c_List]:=Module[{cc=rgbTriple[c]},{Length[cc],Length[First[cc]],"
              "N[Flatten[cc]]}]");
    std::string arg = groupStartingWith("makeShow3DArg[");
    // Light colours and the ambient light are converted the same way before they are sent.
    EXPECT_NE(arg.find(",Flatten[First/@lights],Flatten[rgbTriple[Last/@lights]],rgbTriple[amb],"),
              std::string::npos)
        << arg;
    // Every colour head the primitives' rules convert is one colorToRGB
    // converts, on every kernel.
    std::string rules = groupStartingWith("colorRules:=");
    // Each colour head the primitives' rules take must also be converted.
    for (const char *head : {"Hue", "GrayLevel", "CMYKColor"}) {
        EXPECT_NE(rules.find(std::string("_") + head), std::string::npos) << head;
        EXPECT_NE(conversion.find(std::string(head) + "["), std::string::npos) << head;
    }
    // Those heads are handed to colorToRGB, so they get the same conversion as lights.
    EXPECT_NE(rules.find("col:(_Hue|_GrayLevel|_CMYKColor):>colorToRGB[col]"), std::string::npos)
        << rules;

    // A colour as written and the RGB triple it should give.
    struct {
        const char *colour;
        double rgb[3];
    } cases[] = {
        {"RGBColor[1, 0, 0]", {1, 0, 0}},
        {"GrayLevel[0]", {0, 0, 0}},
        {"GrayLevel[0.25]", {0.25, 0.25, 0.25}},
        {"Hue[0.]", {1, 0, 0}},
        {"Hue[0.5]", {0, 1, 1}},
        {"Hue[0.5, 1, 0.5]", {0, 0.5, 0.5}},
        {"Hue[0.25, 0, 0.6]", {0.6, 0.6, 0.6}},
        {"CMYKColor[0, 1, 1, 0]", {1, 0, 0}},
        {"CMYKColor[0.2, 0, 0, 0.1]", {0.7, 0.9, 0.9}},
        {"CMYKColor[1, 1, 1, 1]", {0, 0, 0}},
        {"SurfaceColor[GrayLevel[1]]", {1, 1, 1}},
        {"SurfaceColor[Hue[0.], RGBColor[1, 1, 1], 3]", {1, 0, 0}},
    };
    // Every case must convert, and each component must agree to 1e-12.
    for (const auto &c : cases) {
        double rgb[3];
        ASSERT_TRUE(rgbTriple(parseExpr(c.colour), rgb)) << c.colour;
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(rgb[k], c.rgb[k], 1e-12) << c.colour << " component " << k;
    }

    // The options of a graphic a 3 to 5 kernel gives, lights in all forms.
    Expr options =
        parseExpr("{LightSources -> {{{1., 0., 1.}, Hue[0.]}, {{1., 1., 1.}, GrayLevel[0.5]}, "
                  "{{0., 1., 1.}, CMYKColor[0, 0, 1, 0]}, {{0., 0., 1.}, RGBColor[0, 0, 1]}}, "
                  "AmbientLight -> Hue[0.6, 0.5, 0.2]}");
    int colours = 0;
    // Each option's value is either a list of lights or a single colour.
    for (const Expr &o : options.args) {
        // A list value is taken element by element, a single value as one element.
        std::vector<Expr> list =
            o.args[1].head == "List" ? o.args[1].args : std::vector<Expr>{o.args[1]};
        for (const Expr &c : list) {
            double rgb[3];
            // A light is a position and a colour, so its colour is the second part; a bare value
            // is the colour itself.
            const Expr &colour = isList(c) ? c.args[1] : c;
            EXPECT_TRUE(rgbTriple(colour, rgb)) << exprText(colour);
            colours++;
        }
    }
    // Four lights and one ambient light.
    EXPECT_EQ(colours, 5);
}

// ParametricPlot3D holds its arguments: a list of surfaces evaluated outside
// its variables' scope takes their global values, u = 2 turning a cylinder
// into a strip. The list is evaluated only inside a Block of both variables.
TEST(PackageText, ListParametricPlot3DEvaluatesItsSurfacesWithTheirVariablesLocal)
{
    std::string text;
    int group = -1;
    // The last group starting with this left side is the one taken.
    for (int g = PACKAGE_BEGINS; g < GROUPS; g++)
        if (startsWith(joined(groups()[g]), "ParametricPlot3D[l:")) {
            text = joined(groups()[g]);
            group = g;
        }
    ASSERT_GE(group, 0);
    const WlInput &in = groups()[group];
    // The list form takes a list of triples or longer, two iterators with symbol variables, and
    // options.
    EXPECT_TRUE(startsWith(text, "ParametricPlot3D[l:{{_,_,_,___}..},ur:{u_Symbol,_,_},"
                                 "vr:{v_Symbol,_,_},opts___?OptionQ]:="))
        << text;
    // The right side of the whole group, taken as one statement.
    auto rhs = rightHandSide(in, {0, static_cast<int>(in.tokens.size())});
    int block = -1;
    // The last Block call on the right side is taken.
    for (int k = rhs.first; k < rhs.second; k++)
        if (wlIsCall(in, k) && in.tokens[k].text == "Block")
            block = k;
    ASSERT_GE(block, 0) << text;
    auto args = wlArguments(in, block + 1);
    // The Block localises exactly the two iterator variables.
    EXPECT_EQ(wlJoin(in, args[0].first, args[0].second), "{u,v}");
    int uses = 0;
    // Every use of l on the right side is counted.
    for (int k = rhs.first; k < rhs.second; k++) {
        if (in.tokens[k].text != "l")
            continue;
        // Each one must lie inside the Block's brackets, after its opening bracket and before the
        // match.
        EXPECT_TRUE(k > block + 1 && k < in.tokens[block + 1].match) << text;
        uses++;
    }
    // l is used once, so it is evaluated only inside the Block.
    EXPECT_EQ(uses, 1);
    // The single form localises through Function and Compile.
    std::string single = groupStartingWith("ParametricPlot3D[f:{fx_,fy_,fz_,col___}");
    // The single form wraps its coordinates in Compile and Function of u and v, which localise
    // them.
    EXPECT_NE(single.find("Compile[{u,v},{fx,fy,fz}],Function[{u,v},N[{fx,fy,fz}]]"),
              std::string::npos);
}
