// The program's entry as a user meets it: usage text, statuses, option parsing.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>

// Runs a shell command line, returns its exit status and standard output.
static int runProgram(const std::string &args, std::string *out, bool withDisplay = true)
{
    std::string cmd = withDisplay ? "" : "env -u DISPLAY ";
    cmd += std::string(QX_PROGRAM) + " " + args + " 2>&1";
    FILE *pipe = popen(cmd.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[4096];
    size_t n;
    out->clear();
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out->append(buffer, n);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

static const char *USAGE =
    "Quorvex \nusage:\n\n"
    "-qxfile \"<string>\"         3Script input file.\n"
    "+qxs/-qxs \t\t   shows smooth/flat input data\n"
    "+qxw/-qxw \t\t   show data as WireFrame\n"
    "+qxo/-qxo \t\t   show polygon outline\n"
    "+qxct/-qxct \t\t   triangulate n-gons (n>4) with a new point in the center\n"
    "-qxts   <double>   tube size of lines -- if given lines appear as tubes\n"
    "-qxta   <double>   maximum angle for smooth line continuation\n"
    "-qxps   <double>   sphere size of points -- if given points appear as spheres\n"
    "-qxpov \"<string>\"         POVRay output file.\n"
    "-qxdxf \"<string>\"         DXF output file.\n"
    "-qx3dm \"<string>\"         QuickDraw3D output file.\n"
    "-qxwrl \"<string>\"         VMRL 2.0 output file.\n"
    "+qxue/-qxue \t\t   use Extrusions in VRML export\n"
    "-qxindxf \"<string>\"       DXF input file.\n"
    "-qxinoff \"<string>\"       OFF input file.\n"
    "-qxtex \"<string>\"         PNG file of texture.\n"
    "-qxtxm \"<string>\"         mapping type of the texture {planar,cylindrical,spherical,torus}.\n"
    "+qxno/-qxno \t\t   run as filter and do not display the 3Script\n"
    "+qxcp/-qxcp \t\t   Create Lumarix.m package\n"
    "-qxpr   <double>           value for polygon reduction polygons with distance less are removed.\n"
    "-qxrit  <integer>          number for polygon reduction iterations.\n";

TEST(Program, UsageTextAndStatus)
{
    std::string out;
    EXPECT_EQ(runProgram("", &out), 1);
    EXPECT_EQ(out, USAGE);
    // Toolkit options are taken out first: what is left is the program alone.
    EXPECT_EQ(runProgram("-sync", &out), 1);
    EXPECT_EQ(out, USAGE);
}

TEST(Program, NoDisplayEndsWithToolkitMessage)
{
    std::string out;
    EXPECT_EQ(runProgram("+qxno", &out, false), 1);
    EXPECT_NE(out.find("failed to open display"), std::string::npos) << out;
}

TEST(Program, FilterRunWithoutInputEndsWithZero)
{
    std::string out;
    EXPECT_EQ(runProgram("+qxno", &out), 0);
    EXPECT_EQ(out, "");
}

TEST(Program, OverlongStringOptionIsRefused)
{
    std::string out;
    std::string longName(300, 'a');
    EXPECT_EQ(runProgram("+qxno -qxpov " + longName, &out), 0);
    EXPECT_NE(out.find("refused"), std::string::npos) << out;
}
