// The real program installed and served over a real link: the installation
// it sends, the dispatch of calls, the link messages and the ways the
// connection ends.
#include "link_peer.h"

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
    EXPECT_EQ(sent[39].rfind("\"StylePrint[\\\"Quorvex installed, Version 2.2\\\\[NewLine]", 0),
              0u)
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
              "-linkname", "x", (char *)nullptr);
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
