// The installed-function table, the file-name decoding and the package text,
// checked without a link.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "link/link_internal.h"
#include "link/requests_internal.h"
#include "link/package/package.h"
#include "tests/package_groups.h"

// File names as a kit hands them over: printable ASCII as it stands, a
// backslash doubled, every other character escaped.
TEST(DecodeFileName, KitEscapesGiveUtf8)
{
    struct {
        const char *received;
        const char *expected;
    } cases[] = {
        {"plain.pov", "plain.pov"},
        {"dir\\\\name.pov", "dir\\name.pov"},  // doubled backslash gives one
        {"\\\\\\\\", "\\\\"},
        {"caf\\351.pov", "caf\xc3\xa9.pov"},                     // e acute, 8-bit code
        {"caf\\:00e9.pov", "caf\xc3\xa9.pov"},                   // the same as a 16-bit code
        {"\\:6f22\\:5b57.off", "\xe6\xbc\xa2\xe5\xad\x97.off"},  // two CJK characters
        {"\\|01f600", "\xf0\x9f\x98\x80"},                       // beyond 16 bits
        {"a\\012b", "a\nb"},                                     // a line feed is a character too
        {"", ""},
    };
    for (const auto &c : cases) {
        char out[FILE_NAME_SIZE];
        EXPECT_EQ(decodeFileName(c.received, out, sizeof out), 1) << c.received;
        EXPECT_STREQ(out, c.expected) << c.received;
    }
}

// What no kit hands over, and characters no file name can hold: refused,
// with nothing left in the buffer.
TEST(DecodeFileName, MalformedAndUnnameableAreRefused)
{
    const char *cases[] = {
        "a\\qb",         // a backslash that begins no escape
        "name\\",        // a trailing backslash
        "\\\\\\",        // one doubled, one stray
        "caf\\:00g9",    // a 16-bit escape without its four hex digits
        "caf\\:00e",     // cut short
        "\\|110000",     // beyond the last character
        "nul\\000.pov",  // NUL
        "\\:d800.pov",   // half of a surrogate pair
        "caf\\400.pov",  // three octal digits beyond a byte
        "caf\xc3\xa9",   // UTF-8 bytes as they stand, not escaped
        "tab\there",    // a control character as it stands
    };
    for (const char *received : cases) {
        char out[FILE_NAME_SIZE];
        strcpy(out, "untouched");
        EXPECT_EQ(decodeFileName(received, out, sizeof out), 0) << received;
        EXPECT_STREQ(out, "") << received;
    }
}

// The limit counts the bytes of the decoded name: a CJK character takes
// three, an escaped backslash one.
TEST(DecodeFileName, LongestNameFitsLongerIsRefused)
{
    std::string fits(FILE_NAME_SIZE - 1, 'x');
    char out[FILE_NAME_SIZE];
    EXPECT_EQ(decodeFileName(fits.c_str(), out, sizeof out), 1);
    EXPECT_EQ(strlen(out), (size_t)FILE_NAME_SIZE - 1);

    std::string tooLong(FILE_NAME_SIZE, 'x');
    EXPECT_EQ(decodeFileName(tooLong.c_str(), out, sizeof out), 0);
    EXPECT_STREQ(out, "");

    // Escapes shrink the name: 600 received characters, 300 after decoding.
    std::string escaped;
    for (int i = 0; i < 300; i++)
        escaped += "\\\\";
    EXPECT_EQ(decodeFileName(escaped.c_str(), out, sizeof out), 1);
    EXPECT_EQ(strlen(out), 300u);

    // 170 CJK characters are 510 bytes and fit; 171 are 513 and do not.
    std::string cjk;
    for (int i = 0; i < 170; i++)
        cjk += "\\:6f22";
    EXPECT_EQ(decodeFileName(cjk.c_str(), out, sizeof out), 1);
    EXPECT_EQ(strlen(out), 510u);
    cjk += "\\:6f22";
    EXPECT_EQ(decodeFileName(cjk.c_str(), out, sizeof out), 0);
    // A smaller buffer (a texture prefix) counts the same way.
    char prefix[8];
    EXPECT_EQ(decodeFileName("ab\\:6f22", prefix, sizeof prefix), 1);
    EXPECT_EQ(decodeFileName("abc\\:6f22\\351", prefix, sizeof prefix), 0);
}

// Each definition names as many arguments as the call's List brings: exactly
// nargs, or for the two entries that read their own arguments, one more than
// the trampoline reads.
TEST(FuncTable, DefinitionsMatchArgumentCounts)
{
    for (int i = 0; i < FUNC_TABLE_SIZE; i++) {
        const char *names = funcTable[i].argumentNames;
        int count = 0;
        bool inName = false;
        for (const char *p = names; *p; p++) {
            bool nameChar = isalnum(static_cast<unsigned char>(*p));
            if (nameChar && !inName)
                count++;
            inName = nameChar;
        }
        int expected = funcTable[i].nargs + (funcTable[i].manual ? 1 : 0);
        EXPECT_EQ(count, expected) << "entry " << i << " " << funcTable[i].cname;
        EXPECT_NE(funcTable[i].trampoline, nullptr);
    }
    EXPECT_EQ(funcTable[1].manual, 2);
    EXPECT_EQ(funcTable[32].manual, 2);
}

static std::string group(int g) { return packageGroupText(g); }

// Every group is one complete input: brackets balance outside strings.
TEST(PackageText, GroupsAreCompleteInputs)
{
    ASSERT_EQ(packageGroupCount(), 263);
    size_t total = 0;
    for (int g = 0; g < 263; g++) {
        std::string text = group(g);
        total += text.size();
        ASSERT_FALSE(text.empty()) << g;
        std::string stack;
        bool inString = false;
        for (size_t k = 0; k < text.size(); k++) {
            char c = text[k];
            if (inString) {
                if (c == '\\')
                    k++;
                else if (c == '"')
                    inString = false;
                continue;
            }
            if (c == '"')
                inString = true;
            else if (c == '[' || c == '{' || c == '(')
                stack += c;
            else if (c == ']' || c == '}' || c == ')') {
                ASSERT_FALSE(stack.empty()) << "group " << g << ": " << text;
                char open = stack.back();
                stack.pop_back();
                ASSERT_EQ(open, c == ']'   ? '['
                                : c == '}' ? '{'
                                           : '(')
                    << "group " << g << ": " << text;
            }
        }
        EXPECT_FALSE(inString) << "group " << g;
        EXPECT_TRUE(stack.empty()) << "group " << g << ": " << text;
    }
    EXPECT_GT(total, 20000u);
}

TEST(PackageText, Landmarks)
{
    EXPECT_NE(group(0).find("QxSpin["), std::string::npos);
    EXPECT_NE(group(1).find("Quorvex installed, Version 2.2\\[NewLine]for "), std::string::npos);
    EXPECT_EQ(group(12), "Unprotect[\"Velmora`*\"]");
    EXPECT_EQ(group(53), "BeginPackage[\"Velmora`\", \"Utilities`FilterOptions`\"]");
    EXPECT_EQ(group(101), "Begin[\"`Private`\"]");
    EXPECT_EQ(group(260), "End[]");
    EXPECT_EQ(group(261), "EndPackage[]");
    EXPECT_EQ(group(262), "Protect[\"Velmora`*\"]");
    // From the package on, installed functions are called by their full names.
    for (int g = 54; g < 263; g++) {
        std::string text = group(g);
        for (const char *name : {"QxPutGraphics3D[", "QxGetPlotRange[", "qxRawWritePOVRay["}) {
            size_t at = text.find(name);
            if (at != std::string::npos) {
                EXPECT_EQ(text.compare(at - 7, 7, "Global`"), 0) << "group " << g << ": " << name;
            }
        }
    }
}

// A window's picture goes out as one real list: a window whose values the
// link cannot carry is refused before anything of the answer is sent.
TEST(RasterValueCount, OnlyWhatTheLinkCarries)
{
    EXPECT_EQ(rasterValueCount(2365, 2365), 2365 * 2365 * 3);
    EXPECT_EQ(rasterValueCount(0, 10), 0);
    EXPECT_EQ(rasterValueCount(30000, 30000), 0);  // more values than an int counts
    if (kitLongestRealList < 8192 * 6144 * 3) {
        EXPECT_EQ(rasterValueCount(8192, 6144), 0);  // more than the peer takes
    }
}
