// The installed-function table, the file-name unescape and the package text,
// checked without a link.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "link/link_internal.h"
#include "link/package/package.h"
#include "tests/package_groups.h"

TEST(UnescapeFileName, Cases)
{
    struct {
        const char *received;
        const char *expected;
    } cases[] = {
        {"plain.pov", "plain.pov"},
        {"dir\\\\name.pov", "dir\\name.pov"},  // doubled backslash gives one
        {"a\\nb", "ab"},                       // backslash and the next character go
        {"name\\", "name"},                    // trailing backslash dropped
        {"\\\\\\\\", "\\\\"},
        {"\\\\\\", "\\"},
        {"", ""},
    };
    for (const auto &c : cases) {
        char out[FILE_NAME_SIZE];
        EXPECT_EQ(unescapeFileName(c.received, out), 1) << c.received;
        EXPECT_STREQ(out, c.expected) << c.received;
    }
}

TEST(UnescapeFileName, LongestNameFitsLongerIsRefused)
{
    std::string fits(FILE_NAME_SIZE - 1, 'x');
    char out[FILE_NAME_SIZE];
    EXPECT_EQ(unescapeFileName(fits.c_str(), out), 1);
    EXPECT_EQ(strlen(out), (size_t)FILE_NAME_SIZE - 1);

    std::string tooLong(FILE_NAME_SIZE, 'x');
    EXPECT_EQ(unescapeFileName(tooLong.c_str(), out), 0);
    EXPECT_STREQ(out, "");

    // Escapes shrink the name: 600 received characters, 300 after unescaping.
    std::string escaped;
    for (int i = 0; i < 300; i++)
        escaped += "\\\\";
    EXPECT_EQ(unescapeFileName(escaped.c_str(), out), 1);
    EXPECT_EQ(strlen(out), 300u);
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
