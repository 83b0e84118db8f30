// +qxcp through the real program: the start-up file as Mathematica reads it,
// the program path put in safely, link options, and the cases where the file
// cannot or must not be written.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/scratch.h"
#include "tests/wl_lexer.h"

namespace fs = std::filesystem;

struct ProgramRun {
    int status;  // exit status, -1 when killed or not started
    std::string out, err;
};

// Runs program (a path, resolved from dir when relative) in dir with the
// given argv[0] and arguments. With noFileGrowth, files cannot grow beyond
// zero bytes, so every write to a file fails.
static ProgramRun runIn(const std::string &dir, const std::string &program,
                        const std::string &argv0, const std::vector<std::string> &args,
                        bool noFileGrowth = false)
{
    ProgramRun run = {-1, "", ""};
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return run;
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        if (noFileGrowth) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {0, 0};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(argv0.c_str()));
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *sinks[2] = {&run.out, &run.err};
    int open = 2;
    bool timedOut = false;
    while (open > 0) {
        int ready = poll(fds, 2, 60000);
        if (ready <= 0) {
            timedOut = true;  // a start that went on into link mode waits for ever
            break;
        }
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, n);
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                open--;
            }
        }
    }
    if (timedOut)
        kill(pid, SIGKILL);
    for (auto &f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = !timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

static std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

static void writeFile(const fs::path &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

static std::vector<std::string> entries(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class StartupPackage : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        dir = makeScratchDir("qx-startup-");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        chmod(dir.c_str(), 0755);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

static const std::string PROGRAM = QX_PROGRAM;
static const std::string GENERATED = "Mathematica package Lumarix.m generated.\n";

// The path as the inside of a Mathematica string.
static std::string quoted(const std::string &path)
{
    std::string q;
    for (char c : path) {
        if (c == '"' || c == '\\')
            q += '\\';
        q += c;
    }
    return q;
}

// Checks the written file against the documented texts with the program path
// put in; the maker's line and the build date are the program's own.
static void expectStartupFile(const std::string &text, const std::string &programPath)
{
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);)
        lines.push_back(line);
    ASSERT_GE(lines.size(), 6u) << text;
    const std::string &maker = lines[1];
    EXPECT_TRUE(std::regex_match(maker, std::regex(R"(\(\* .*Quorvex.* \*\))"))) << maker;
    std::smatch date;
    ASSERT_TRUE(
        std::regex_match(lines[5], date, std::regex(R"(\(\* For Linux compiled at (.*) \*\))")))
        << lines[5];
    EXPECT_TRUE(std::regex_match(date[1].str(), std::regex("[A-Z][a-z]{2} [ 123][0-9] [0-9]{4}")))
        << date[1];

    std::string expected =
        "(* File : Lumarix.m, eventual edit the $QxTexturePath value.  *)\n" + maker + "\n" +
        "(* The file is automatical generated by the +qxcp switch   *)\n"
        "(* Mathematica startup file of \"Quorvex\" *)\n(* Version 2.2 *)\n"
        "(* For Linux compiled at " +
        date[1].str() +
        " *)\n\n"
        "Begin[\"System`\"]\n"
        "  If[MemberQ[Links[],$QxLink]&&\n"
        "     !IntegerQ[Block[{$Messages={}},Check[Global`DravikPoolSize[],$Failed]]],\n"
        "    Block[{$Messages={}},Uninstall[$QxLink]];$QxLink=Null\n"
        "   ];\n"
        "  If[!MemberQ[Links[],$QxLink],\n"
        "    $QxLink=Block[{$Context=\"Global`\"},Install[LinkOpen[\"" +
        quoted(programPath) +
        " -mathlink\"]]],\n"
        "    Print[\"The Lumarix is running.\"]\n   ];\n"
        "Unprotect[QxClose];\n\nClear[QxClose];\n\nQxClose[]:=Uninstall[$QxLink]\n\n"
        "Protect[QxClose];\n\n"
        "End[];\n\n"
        "If[!MemberQ[$QxTexturePath,{\"..\",\"..\",\"Textures\"}],"
        "AppendTo[$QxTexturePath,{\"..\",\"..\",\"Textures\"}]];\n";
    EXPECT_EQ(text, expected);

    // As Mathematica reads it: complete, and the path one string whatever
    // it holds.
    WlInput in = wlLex(text);
    EXPECT_EQ(in.error, "");
    std::vector<std::string> strings;
    for (const WlToken &t : in.tokens)
        if (t.kind == WL_STRING)
            strings.push_back(t.value);
    std::vector<std::string> expectedStrings = {"System`", "Global`", programPath + " -mathlink",
                                                "The Lumarix is running."};
    // The texture folder: looked for in the path, then appended.
    for (int k = 0; k < 2; k++)
        expectedStrings.insert(expectedStrings.end(), {"..", "..", "Textures"});
    EXPECT_EQ(strings, expectedStrings);
}

// The exports asked for beside it are not made: each is named.
TEST_F(StartupPackage, WrittenAndEndedBeforeAnyLinkWithOrWithoutLinkOptions)
{
    const std::string lines = std::string(QX_EXAMPLES_DIR) + "/lines.3s";
    const struct {
        std::vector<std::string> args;
        std::string said;  // on standard error
    } cases[] = {
        {{"+qxcp"}, ""},
        {{"+qxcp", "-mathlink"}, ""},
        {{"-linkmode", "listen", "-linkname", "qxcp-never-opened", "+qxcp"}, ""},
        {{"+qxcp", "-linkcreate", "-linkprotocol", "TCPIP"}, ""},
        {{"+qxcp", "+qxno", "-qxfile", lines, "-qxpov", "a.pov", "-qxwrl", "a.wrl"},
         "Quorvex: a.pov not written: +qxcp ends the run once Lumarix.m is written\n"
         "Quorvex: a.wrl not written: +qxcp ends the run once Lumarix.m is written\n"},
    };
    for (const auto &c : cases) {
        const std::vector<std::string> &args = c.args;
        writeFile(dir / "Lumarix.m", "(* an older file, overwritten *)\n");
        ProgramRun run = runIn(dir, PROGRAM, PROGRAM, args);
        EXPECT_EQ(run.status, 0) << args.back() << run.err;
        EXPECT_EQ(run.out, GENERATED);
        std::string err = run.err;
#ifdef QX_OWN_MATHLINK
        // Built on our own link layer: whoever installs it learns that it
        // serves only the kernel stand-in, and how to build for Mathematica.
        EXPECT_EQ(err.rfind("Quorvex: this build talks only to its own kernel stand-in", 0), 0u)
            << err;
        EXPECT_NE(err.find("-DQUORVEX_MATHLINK_SDK="), std::string::npos) << err;
        err.erase(0, err.find('\n') + 1);
#endif
        EXPECT_EQ(err, c.said);
        expectStartupFile(readFile(dir / "Lumarix.m"), PROGRAM);
        EXPECT_EQ(entries(dir), std::vector<std::string>{"Lumarix.m"});
        struct stat st;
        ASSERT_EQ(stat((dir / "Lumarix.m").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0044, 0044u) << "readable by the kernel's user";
    }
}

// The path is written as started: case and backslashes kept, quotes and
// backslashes escaped, a relative name left relative, the longest path whole.
TEST_F(StartupPackage, ProgramPathPutInAsStarted)
{
    fs::path odd = dir / "Viewer\"Q\\Bin";
    fs::create_directories(odd);
    fs::create_symlink(PROGRAM, odd / "quorvex");
    fs::create_symlink(PROGRAM, dir / "quorvex");
    std::string longest = "/" + std::string(1022, 'L');

    struct {
        std::string program, argv0;
    } cases[] = {
        {(odd / "quorvex").string(), (odd / "quorvex").string()},
        {"./quorvex", "./quorvex"},
        {PROGRAM, longest},
    };
    for (const auto &c : cases) {
        fs::remove(dir / "Lumarix.m");
        ProgramRun run = runIn(dir, c.program, c.argv0, {"+qxcp"});
        EXPECT_EQ(run.status, 0) << c.argv0 << run.err;
        EXPECT_EQ(run.out, GENERATED);
        expectStartupFile(readFile(dir / "Lumarix.m"), c.argv0);
    }
}

// A path that cannot be put in whole and safe is refused with a message; the
// start goes on as without +qxcp (here a filter run, status 0).
TEST_F(StartupPackage, PathTooLongOrWithControlCharactersIsRefused)
{
    const std::string tooLong =
        "Quorvex: Lumarix.m not written: the program path is longer than 1023 characters.\n";
    const std::string control =
        "Quorvex: Lumarix.m not written: the program path holds a control character.\n";
    struct {
        std::string argv0, message;
    } cases[] = {
        {"/" + std::string(1023, 'L'), tooLong},
        {"/opt/quorvex\n(* *)", control},
        {std::string("/opt/quor\x01vex"), control},
    };
    for (const auto &c : cases) {
        ProgramRun run = runIn(dir, PROGRAM, c.argv0, {"+qxcp", "+qxno"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.message);
        EXPECT_TRUE(entries(dir).empty());
    }
}

TEST_F(StartupPackage, SymbolicLinkPlantedAtTheNameIsReplacedNotFollowed)
{
    writeFile(dir / "victim.txt", "keep me\n");
    fs::create_symlink("victim.txt", dir / "Lumarix.m");
    ProgramRun run = runIn(dir, PROGRAM, PROGRAM, {"+qxcp"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, GENERATED);
    EXPECT_EQ(readFile(dir / "victim.txt"), "keep me\n");
    EXPECT_FALSE(fs::is_symlink(dir / "Lumarix.m"));
    expectStartupFile(readFile(dir / "Lumarix.m"), PROGRAM);

    // A dangling link would otherwise create its target.
    fs::remove(dir / "Lumarix.m");
    fs::create_symlink("created-through-link.txt", dir / "Lumarix.m");
    run = runIn(dir, PROGRAM, PROGRAM, {"+qxcp"});
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(fs::exists(dir / "created-through-link.txt"));
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"Lumarix.m", "victim.txt"}));
}

// Lumarix.m is written as every file is: one it replaces keeps its mode (a
// private one stays private); a new one is made as touch makes a file there
// (the umask, a folder's default ACL); the temporary file a killed writer
// left beside it is cleared.
TEST_F(StartupPackage, WrittenAsEveryFileIs)
{
    auto accessOf = [](const fs::path &path) {
        struct stat st;
        char acl[4096];
        ssize_t n = getxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl);
        return std::to_string(stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0) + " " +
               (n > 0 ? std::string(acl, static_cast<size_t>(n)) : std::string("no ACL"));
    };
    writeFile(dir / "Lumarix.m", "(* a private older file *)\n");
    ASSERT_EQ(chmod((dir / "Lumarix.m").c_str(), 0600), 0);
    pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        _exit(0);
    waitpid(ended, nullptr, 0);
    writeFile(dir / (".Lumarix.m." + std::to_string(ended) + "-0.tmp"), "(* killed *)\n");
    ProgramRun run = runIn(dir, PROGRAM, PROGRAM, {"+qxcp", "+qxno"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, GENERATED);
    expectStartupFile(readFile(dir / "Lumarix.m"), PROGRAM);
    EXPECT_EQ(accessOf(dir / "Lumarix.m"), "384 no ACL");  // 0600
    EXPECT_EQ(entries(dir), std::vector<std::string>{"Lumarix.m"});

    fs::remove(dir / "Lumarix.m");
    if (system(("setfacl -d -m u:1234:rw,g::r,o::- '" + dir.string() + "' 2>/dev/null").c_str()) !=
        0)
        GTEST_SKIP() << "no default ACL can be set here (setfacl, package acl)";
    run = runIn(dir, PROGRAM, PROGRAM, {"+qxcp", "+qxno"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, GENERATED);
    writeFile(dir / "made", "");
    EXPECT_EQ(accessOf(dir / "Lumarix.m"), accessOf(dir / "made"));
}

// A directory that takes no file: nothing is printed and the start goes on.
TEST_F(StartupPackage, UnwritableDirectoryStartsAsWithoutTheOption)
{
    // The superuser writes through permissions; /proc takes no file from anyone.
    std::string where = dir.string();
    if (geteuid() == 0)
        where = "/proc";
    else
        chmod(dir.c_str(), 0555);
    ProgramRun run = runIn(where, PROGRAM, PROGRAM, {"+qxcp", "+qxno"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(fs::exists(fs::path(where) / "Lumarix.m"));
}

// A file that was created but could not be completed is reported, never
// announced as generated, and leaves neither a partial file nor a damaged
// older one.
TEST_F(StartupPackage, FailedWriteLeavesNoPartialFile)
{
    writeFile(dir / "Lumarix.m", "(* the older file *)\n");
    ProgramRun run = runIn(dir, PROGRAM, PROGRAM, {"+qxcp", "+qxno"}, true);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.compare(0, 32, "Quorvex: Lumarix.m not written: "), 0) << run.err;
    EXPECT_EQ(readFile(dir / "Lumarix.m"), "(* the older file *)\n");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"Lumarix.m"});

    // The name taken by a directory: the finished file cannot be put there.
    fs::remove(dir / "Lumarix.m");
    fs::create_directories(dir / "Lumarix.m" / "inside");
    run = runIn(dir, PROGRAM, PROGRAM, {"+qxcp", "+qxno"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.compare(0, 32, "Quorvex: Lumarix.m not written: "), 0) << run.err;
    EXPECT_EQ(entries(dir), std::vector<std::string>{"Lumarix.m"});
    EXPECT_TRUE(fs::is_directory(dir / "Lumarix.m" / "inside"));
}

// The start-up file is not written over the scene file the run reads, by
// whatever name the run gives it; the scene is read and the run goes on.
TEST_F(StartupPackage, NotWrittenOverTheFileTheRunReads)
{
    const std::string scene = readFile(std::string(QX_EXAMPLES_DIR) + "/lines.3s");
    for (const char *given : {"Lumarix.m", "./Lumarix.m", "sub/../Lumarix.m"}) {
        SCOPED_TRACE(given);
        fs::create_directories(dir / "sub");
        writeFile(dir / "Lumarix.m", scene);
        ProgramRun run = runIn(dir, PROGRAM, PROGRAM, {"+qxcp", "+qxno", "-qxfile", given});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string("Quorvex: Lumarix.m not written: it is the input file ") +
                               given + " the run reads\n");
        EXPECT_EQ(readFile(dir / "Lumarix.m"), scene);
        EXPECT_EQ(entries(dir), (std::vector<std::string>{"Lumarix.m", "sub"}));
    }
}
