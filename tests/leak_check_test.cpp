// The sanitized build's leak check as the tests use it: a leak of our own
// code is reported also when it is made inside the toolkit's callbacks (every
// request is served from the idle callback) and in link mode, which leaves by
// _exit. A build of the program with leaks planted on purpose is run with the
// suppressions every test runs with; the real program, run alike, has no
// report. Only a sanitized build has the planted program and the check.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#ifdef QX_PLANTED_LEAKS_PROGRAM

#include "tests/link_peer.h"
#include "tests/pictures_support.h"

// The reports the leak checks of the programs started since the options
// were set wrote to the scratch folder, one file per process.
static std::string reportsIn(const ScratchDir &dir)
{
    std::string text;
    DIR *folder = opendir(dir.path.c_str());
    if (!folder)
        return text;
    while (struct dirent *entry = readdir(folder))
        if (strncmp(entry->d_name, "report.", 7) == 0)
            text += readFile(dir / entry->d_name);
    closedir(folder);
    return text;
}

// The leak check stops the process's threads to scan them, which a sandbox
// that forbids tracing refuses: then there is no check to test.
#define SKIP_WITHOUT_LEAK_CHECK(reports)                                                           \
    if ((reports).find("LeakSanitizer has encountered a fatal error") != std::string::npos)        \
    GTEST_SKIP() << "the leak check cannot run here: " << (reports)

// The leak check's options for the programs the test starts: the tests'
// suppressions, the report to a file of the scratch folder, and a status of
// its own, told from the program's 1.
static void checkLeaksInto(const ScratchDir &dir)
{
    std::string options = std::string("suppressions=") + QX_LSAN_SUPPRESSIONS +
                          ":print_suppressions=0:exitcode=23:log_path=" + (dir / "report");
    setenv("LSAN_OPTIONS", options.c_str(), 1);
}

// Serves one request in link mode, of the planted program or else of the
// real one, and ends the link as a kernel does; the program's exit status.
static int serveOneRequest(bool planted)
{
    LinkPeer peer;
    bool launched;
    if (planted) {
        peer.env = MLInitialize(nullptr);
        std::string program = QX_PLANTED_LEAKS_PROGRAM, option = "-mathlink";
        char *argv[] = {&program[0], &option[0], nullptr};
        int err = 0;
        peer.link = mlLaunch(peer.env, argv, &peer.pid, &err);
        launched = peer.link && readInstallation(&peer);
    } else {
        launched = launchProgram(&peer);
    }
    EXPECT_TRUE(launched);
    if (!launched) {
        closePeer(&peer);
        return -1;
    }
    EXPECT_EQ(call(&peer, "CallPacket[0, {}]"), "0");
    EXPECT_TRUE(MLPutMessage(peer.link, MLTerminateMessage));
    MLClose(peer.link);
    peer.link = nullptr;
    int status = waitForExit(&peer);
    closePeer(&peer);
    return status;
}

static const char *const START_LEAK = "Direct leak of 31337 byte(s) in 1 object(s)";
static const char *const REQUEST_LEAK = "Direct leak of 4242 byte(s) in 1 object(s)";

TEST(LeakCheck, PlantedLeaksAreReportedInLinkMode)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    checkLeaksInto(dir);
    int status = serveOneRequest(true);
    std::string reports = reportsIn(dir);
    SKIP_WITHOUT_LEAK_CHECK(reports);
    EXPECT_EQ(status, 23);
    EXPECT_NE(reports.find(START_LEAK), std::string::npos) << reports;
    // Made inside the toolkit's idle callback: the toolkit's frames are on
    // its stack, and the suppressions do not hide it for that.
    size_t request = reports.find(REQUEST_LEAK);
    ASSERT_NE(request, std::string::npos) << reports;
    std::string stack = reports.substr(request, reports.find("\n\n", request) - request);
    EXPECT_NE(stack.find("dispatchCallPacket"), std::string::npos) << stack;
    EXPECT_NE(stack.find("onIdle"), std::string::npos) << stack;
    EXPECT_NE(stack.find("libglut"), std::string::npos) << stack;
}

TEST(LeakCheck, PlantedLeakAtStartIsReportedInAFilterRun)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    checkLeaksInto(dir);
    std::string out;
    int status = runCommand(std::string(QX_PLANTED_LEAKS_PROGRAM) + " +qxno", &out);
    std::string reports = reportsIn(dir);
    SKIP_WITHOUT_LEAK_CHECK(reports);
    EXPECT_EQ(status, 23) << out;
    EXPECT_NE(reports.find(START_LEAK), std::string::npos) << reports;
    EXPECT_EQ(reports.find(REQUEST_LEAK), std::string::npos) << reports;
}

// The real program, run as above, leaks nothing the suppressions let pass:
// the toolkit's and the GL driver's own blocks stay suppressed.
TEST(LeakCheck, RealProgramHasNoReport)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    checkLeaksInto(dir);
    int linkStatus = serveOneRequest(false);
    std::string out;
    int filterStatus = runCommand(std::string(QX_PROGRAM) + " +qxno", &out);
    std::string reports = reportsIn(dir);
    SKIP_WITHOUT_LEAK_CHECK(reports);
    EXPECT_EQ(linkStatus, 0);
    EXPECT_EQ(filterStatus, 0) << out;
    EXPECT_EQ(reports, "");
}

#else

TEST(LeakCheck, OnlyInASanitizedBuild)
{
    GTEST_SKIP() << "the leak check is that of a build with QX_SANITIZE";
}

#endif
