// The real program installed and served over a real link: the installation
// it sends, the dispatch of calls, the link messages and the ways the
// connection ends.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>

#include "link_peer.h"
#include "platform/kit_interface.h"
#include "tests/scratch.h"

class Served : public ::testing::Test {
protected:
    LinkPeer peer;
    void SetUp() override { ASSERT_TRUE(launchProgram(&peer)); }
    void TearDown() override { closePeer(&peer); }
};

TEST_F(Served, InstallationOrderAndTexts)
{
    const auto &sent = peer.installation;
    ASSERT_EQ(sent.size(), 12u + 1 + 26 + 262 + 1);
    auto isDefinition = [](const std::string &s) { return s.rfind("DefineExternal[", 0) == 0; };
    for (size_t i = 0; i < sent.size(); i++) {
        bool definition = i < 12 || (i >= 13 && i < 39);
        EXPECT_EQ(isDefinition(sent[i]), definition) << i << ": " << sent[i].substr(0, 80);
    }
    EXPECT_EQ(sent[0], "DefineExternal[\"DravikPoolSize[]\", \"{}\", 0]");
    EXPECT_EQ(sent[11],
              "DefineExternal[\"QxSpin[angle_Real,l_ /;                                     "
              "VectorQ[l,Real==Head[#] &] && 3==Length[l]]\", \"{angle,l}\", 11]");
    EXPECT_EQ(sent[12].rfind("\"QxSpin[", 0), 0u);  // group 0 follows entry 11
    EXPECT_EQ(sent[13], "DefineExternal[\"QxReshapeWindow[width_Integer,height_Integer]\", "
                        "\"{width,height}\", 12]");
    EXPECT_EQ(sent[38], "DefineExternal[\"qxTranslate3D[what_Integer,nx_Real,ny_Real,nz_Real,"
                        "update_Integer]\", \"{what,nx,ny,nz,update}\", 37]");
    EXPECT_EQ(sent[39].rfind("\"StylePrint[\\\"Quorvex installed, Version 2.2\\\\[NewLine]", 0), 0u)
        << sent[39];
    EXPECT_EQ(sent[sent.size() - 2], "\"Protect[\\\"Velmora`*\\\"]\"");
    EXPECT_EQ(sent.back(), "End");
}

TEST_F(Served, MalformedCallsGetFailedAndServingGoesOn)
{
    const char *bad[] = {
        "CallPacket[38, {}]",          // index past the table
        "CallPacket[-1, {}]",          // negative index
        "CallPacket[x, {}]",           // no index
        "CallPacket[2, foo]",          // arguments not a List
        "CallPacket[2, f[1]]",         // another head
        "CallPacket[10, {1., 2.}]",    // too many arguments
        "CallPacket[10, {}]",          // too few
        "CallPacket[10, {\"x\"}]",     // wrong type
        "CallPacket[12, {1, 2.5}]",    // Real where an Integer is due
        "CallPacket[11, {1., x}]",     // a symbol where a real list is due
        "CallPacket[1, {}]",           // graphics without the block
        "CallPacket[1, {1, 2, 3}]",    // graphics with a non-List block
        "CallPacket[1, {{1, 2}}]",     // a short block
        "CallPacket[32, {x, \"s\"}]",  // reads its own arguments: bad Integer
    };
    for (const char *packet : bad) {
        EXPECT_EQ(call(&peer, packet), "$Failed") << packet;
        EXPECT_EQ(call(&peer, "CallPacket[0, {}]"), "0") << "after " << packet;
    }
}

TEST_F(Served, LaterRequestsAnswerFailedForNow)
{
    EXPECT_EQ(call(&peer, "CallPacket[16, {\"/nonexistent-dir/a.pov\", \"qxs\", \"qxm\"}]"),
              "$Failed");
    EXPECT_EQ(call(&peer, "CallPacket[0, {}]"), "0");
}

TEST_F(Served, AbortDuringPoolSizeAnswersAbort)
{
    // Once the program is serving, the packet head goes first; the abort
    // arrives while the program waits for the rest of the call.
    ASSERT_EQ(call(&peer, "CallPacket[0, {}]"), "0");
    ASSERT_TRUE(MLPutFunction(peer.link, "CallPacket", 2));
    ASSERT_TRUE(MLFlush(peer.link));
    usleep(1000 * 1000);
    ASSERT_TRUE(MLPutMessage(peer.link, MLAbortMessage));
    usleep(100 * 1000);
    ASSERT_TRUE(MLPutInteger(peer.link, 0));
    ASSERT_TRUE(MLPutFunction(peer.link, "List", 0));
    ASSERT_TRUE(MLEndPacket(peer.link));
    EXPECT_EQ(readAnswer(&peer), "Abort[]");
    // Served and forgotten: the next call answers normally.
    EXPECT_EQ(call(&peer, "CallPacket[0, {}]"), "0");
}

TEST_F(Served, AbortBetweenPacketsIsForgotten)
{
    // Once serving, the program looks at the link all the time: the abort
    // finds nothing waiting.
    ASSERT_EQ(call(&peer, "CallPacket[0, {}]"), "0");
    ASSERT_TRUE(MLPutMessage(peer.link, MLAbortMessage));
    usleep(1000 * 1000);
    EXPECT_EQ(call(&peer, "CallPacket[0, {}]"), "0");
}

TEST_F(Served, AbortAfterTheCallWasSentAbortsIt)
{
    // The call and then its abort reach the program before it begins to
    // serve the call (it is stopped meanwhile): the call is aborted, and
    // only that call.
    struct Case {
        const char *packet;
        const char *normalAnswer;
    } cases[] = {
        {"CallPacket[0, {}]", "0"},
        {"CallPacket[23, {0.001, 1}]", "0"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(call(&peer, c.packet), c.normalAnswer);
        ASSERT_EQ(kill(peer.pid, SIGSTOP), 0);
        int status;
        ASSERT_EQ(waitpid(peer.pid, &status, WUNTRACED), peer.pid);  // all its threads stopped
        ASSERT_TRUE(WIFSTOPPED(status));
        ASSERT_TRUE(sendPacket(&peer, c.packet));
        ASSERT_TRUE(MLPutMessage(peer.link, MLAbortMessage));
        usleep(100 * 1000);
        ASSERT_EQ(kill(peer.pid, SIGCONT), 0);
        EXPECT_EQ(readAnswer(&peer), "Abort[]") << c.packet;
        EXPECT_EQ(call(&peer, c.packet), c.normalAnswer) << c.packet;
    }
}

TEST_F(Served, TerminateEndsWithStatusZeroOnceTheLinkCloses)
{
    EXPECT_EQ(call(&peer, "CallPacket[0, {}]"), "0");
    ASSERT_TRUE(MLPutMessage(peer.link, MLTerminateMessage));
    usleep(200 * 1000);
    // No call is served any more.
    ASSERT_TRUE(sendPacket(&peer, "CallPacket[0, {}]"));
    mlSetTimeout(peer.link, 500);
    EXPECT_EQ(readAnswer(&peer), "<none>");
    MLClose(peer.link);
    peer.link = nullptr;
    EXPECT_EQ(waitForExit(&peer), 0);
}

TEST_F(Served, EvaluatePacketEndsWithStatusOne)
{
    ASSERT_TRUE(sendPacket(&peer, "EvaluatePacket[1]"));
    EXPECT_EQ(waitForExit(&peer), 1);
}

TEST_F(Served, ClosedLinkEndsWithStatusOne)
{
    MLClose(peer.link);
    peer.link = nullptr;
    EXPECT_EQ(waitForExit(&peer), 1);
}

TEST_F(Served, ResumePacketIsRefusedThenTheProgramEnds)
{
    ASSERT_TRUE(sendPacket(&peer, "ResumePacket[LinkObject[\"parent\", 3, 1]]"));
    EXPECT_EQ(readAnswer(&peer),
              "EvaluatePacket[Module[{Set[me, $ParentLink]}, CompoundExpression[Set[$ParentLink, "
              "LinkObject[\"parent\", 3, 1]], Message[MessageName[$ParentLink, \"notfe\"], me], "
              "me]]]");
    ASSERT_TRUE(sendPacket(&peer, "SuspendPacket[1]"));
    EXPECT_EQ(waitForExit(&peer), 1);
}

TEST(LinkStart, BadLinkNameEndsWithStatusOne)
{
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(QX_PROGRAM, QX_PROGRAM, "-linkmode", "connect", "-linkprotocol", "nosuch",
              "-linkname", "x", static_cast<char *>(nullptr));
        _exit(99);
    }
    int status;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(LinkStart, FilterRunInLinkModeInstallsThenEndsWithStatusOne)
{
    LinkPeer peer;
    ASSERT_TRUE(launchProgram(&peer, {"+qxno"}));
    EXPECT_EQ(peer.installation.back(), "End");
    EXPECT_EQ(waitForExit(&peer), 1);
    closePeer(&peer);
}

TEST(LinkStart, KernelGoneDuringInstallationEndsWithStatusOne)
{
    LinkPeer peer;
    peer.env = MLInitialize(nullptr);
    char program[] = QX_PROGRAM, option[] = "-mathlink";
    char *argv[] = {program, option, nullptr};
    int err;
    peer.link = mlLaunch(peer.env, argv, &peer.pid, &err);
    ASSERT_NE(peer.link, nullptr);
    MLClose(peer.link);
    peer.link = nullptr;
    EXPECT_EQ(waitForExit(&peer), 1);
    closePeer(&peer);
}

namespace {
// Ends a program the test started, whatever way the test ends.
struct Reaper {
    pid_t pid = -1;
    ~Reaper()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Starts the program with these arguments, its standard error into *errFd
// when errFd is given. The signals the test sends end it by default.
pid_t startProgram(std::vector<std::string> args, int *errFd = nullptr)
{
    int err[2] = {-1, -1};
    if (errFd && pipe2(err, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        if (errFd)
            dup2(err[1], 2);
        std::vector<char *> argv;
        args.insert(args.begin(), QX_PROGRAM);
        for (auto &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(QX_PROGRAM, argv.data());
        _exit(99);
    }
    if (errFd) {
        close(err[1]);
        *errFd = err[0];
    }
    return pid;
}

// The port of "Link created on: PORT@127.0.0.1" on the program's standard
// error; -1 when it does not come within half a minute.
int createdPort(int fd)
{
    std::string text;
    for (int waited = 0; waited < 30000 && text.find('@') == std::string::npos; waited += 100) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buf[256];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                return -1;
            text.append(buf, static_cast<size_t>(n));
        }
    }
    size_t at = text.find("Link created on: ");
    return at == std::string::npos ? -1 : atoi(text.c_str() + at + 17);
}

// Connects to the port as the user nobody and waits for the far end to close
// the connection. Exit status 0 when it was closed, 2 when the user cannot
// be changed, 3 when the connection failed, 4 when it stayed open.
pid_t strangerConnects(int port)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (setgid(65534) != 0 || setuid(65534) != 0)
        _exit(2);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof a) != 0)
        _exit(3);
    struct timeval limit = {20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char c;
    ssize_t n = read(fd, &c, 1);
    _exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 4);
}
}  // namespace

TEST(LinkStart, TcpListenerRefusesAnotherUserAndServesItsKernel)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    int errFd = -1;
    Reaper program;
    program.pid = startProgram({"-linkcreate", "-linkprotocol", "tcpip", "-linkname", "0"}, &errFd);
    ASSERT_GT(program.pid, 0);
    int port = createdPort(errFd);
    ASSERT_GT(port, 0);

    // A stranger comes first: its connection is closed, the program lives on.
    int status;
    pid_t stranger = strangerConnects(port);
    ASSERT_EQ(waitpid(stranger, &status, 0), stranger);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "cannot act as the user nobody";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the stranger's connection was not closed";
    EXPECT_EQ(waitpid(program.pid, &status, WNOHANG), 0) << "the program ended";

    // Then its kernel connects and is served.
    LinkPeer peer;
    peer.env = MLInitialize(nullptr);
    std::string options = "-linkmode connect -linkprotocol tcpip -linkname " + std::to_string(port);
    KitInt err = 0;
    peer.link = MLOpenString(peer.env, options.c_str(), &err);
    ASSERT_NE(peer.link, nullptr) << MLErrorString(peer.env, err);
    ASSERT_TRUE(readInstallation(&peer))
        << "installation cut short after "
        << (peer.installation.empty() ? "" : peer.installation.back());
    EXPECT_EQ(call(&peer, "CallPacket[0, {}]"), "0");
    peer.pid = program.pid;
    program.pid = -1;
    closePeer(&peer);
    close(errFd);
}

TEST(LinkStart, SignalWhileWaitingForThePeerRemovesTheSocket)
{
    ScratchDir dir("qxlink");
    ASSERT_FALSE(dir.path.empty());
    std::string path = dir / "viewer";
    for (int signo : {SIGTERM, SIGINT}) {
        Reaper program;
        program.pid = startProgram({"-linkcreate", "-linkname", path});
        ASSERT_GT(program.pid, 0);
        struct stat st;
        for (int waited = 0; waited < 30000 && lstat(path.c_str(), &st) != 0; waited += 10)
            usleep(10 * 1000);
        ASSERT_EQ(lstat(path.c_str(), &st), 0) << "no socket at " << path;
        ASSERT_TRUE(S_ISSOCK(st.st_mode));
        ASSERT_EQ(kill(program.pid, signo), 0);
        int status;
        ASSERT_EQ(waitpid(program.pid, &status, 0), program.pid);
        program.pid = -1;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signo) << strsignal(signo);
        EXPECT_NE(lstat(path.c_str(), &st), 0) << strsignal(signo) << " left " << path;
        unlink(path.c_str());
    }
}

// A second program asking for the name a waiting one holds is refused; the
// waiting one keeps its socket, and a signal to it later removes its own
// socket file only, never one that another listener made under the name.
TEST(LinkStart, ASecondListenerCannotTakeTheSocket)
{
    ScratchDir dir("qxlink");
    ASSERT_FALSE(dir.path.empty());
    std::string path = dir / "viewer";
    Reaper first;
    first.pid = startProgram({"-linkcreate", "-linkname", path});
    ASSERT_GT(first.pid, 0);
    struct stat st, now;
    for (int waited = 0; waited < 30000 && lstat(path.c_str(), &st) != 0; waited += 10)
        usleep(10 * 1000);
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << "no socket at " << path;

    Reaper second;
    second.pid = startProgram({"-linkcreate", "-linkname", path});
    int status = 0;
    pid_t ended = 0;
    for (int waited = 0; waited < 30000 && ended == 0; waited += 10) {
        ended = waitpid(second.pid, &status, WNOHANG);
        if (ended == 0)
            usleep(10 * 1000);
    }
    ASSERT_EQ(ended, second.pid) << "the second program listens under the taken name";
    second.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    ASSERT_EQ(lstat(path.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, st.st_ino) << "the second program replaced the socket";

    // Someone else's listener under the name: the first program's signal
    // handler leaves it.
    ASSERT_EQ(unlink(path.c_str()), 0);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    ASSERT_EQ(kill(first.pid, SIGTERM), 0);
    ASSERT_EQ(waitpid(first.pid, &status, 0), first.pid);
    first.pid = -1;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(lstat(path.c_str(), &now), 0) << "the signal removed another listener's socket";
    close(fd);
}
