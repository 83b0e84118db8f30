// Linked into every test program: each test runs with a scratch folder of
// its own, made under TMPDIR (else /tmp) when the test starts and removed
// when it ends, passed or failed, after its fixture is gone. Meanwhile
// TMPDIR points at the folder, and so does XDG_RUNTIME_DIR, where our
// MathLink layer keeps its link names: what the test makes under them, and
// what the programs it starts make (their temporaries, link sockets), goes
// with the test. The working directory a test left is put back too.
#include <fcntl.h>
#include <gtest/gtest.h>

#include "tests/scratch.h"

static std::string testFolder;
static int startDir = -1;

// An environment variable as the program was started with, put back after
// each test.
struct SavedVariable {
    const char *name;
    bool set;
    std::string value;
};
static SavedVariable savedVariables[] = {{"TMPDIR", false, ""}, {"XDG_RUNTIME_DIR", false, ""}};

static void saveVariables()
{
    for (SavedVariable &v : savedVariables) {
        const char *value = getenv(v.name);
        v.set = value != nullptr;
        v.value = value ? value : "";
    }
}

static void restoreVariables()
{
    for (SavedVariable &v : savedVariables) {
        if (v.set)
            setenv(v.name, v.value.c_str(), 1);
        else
            unsetenv(v.name);
    }
}

class ScratchPerTest : public ::testing::EmptyTestEventListener {
    void OnTestProgramStart(const ::testing::UnitTest &) override { saveVariables(); }

    void OnTestStart(const ::testing::TestInfo &) override
    {
        restoreVariables();
        testFolder = makeScratchDir("qx_test_");
        if (testFolder.empty()) {
            fprintf(stderr, "no scratch folder can be made in %s: %s\n", scratchRoot().c_str(),
                    strerror(errno));
            abort();
        }
        setenv("TMPDIR", testFolder.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", testFolder.c_str(), 1);
        if (startDir < 0)
            startDir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }

    // Called before the result is printed: a folder that cannot be removed
    // fails the test.
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        restoreVariables();
        if (startDir >= 0 && fchdir(startDir) != 0)
            ADD_FAILURE() << "cannot return to the starting folder: " << strerror(errno);
        if (keepScratch())
            fprintf(stderr, "scratch files kept in %s\n", testFolder.c_str());
        else if (!removeScratch(testFolder))
            ADD_FAILURE() << "cannot remove the test's scratch folder " << testFolder << ": "
                          << strerror(errno);
        testFolder.clear();
    }
};

std::string testScratchDir()
{
    if (testFolder.empty()) {
        fprintf(stderr, "a test's scratch folder was asked for outside a test\n");
        abort();
    }
    return testFolder;
}

static const bool listening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ScratchPerTest);
    return true;
}();
