// A small kernel for the link tests: launches the real program over pipes,
// takes its installation, sends call packets written as text and gives the
// answers back as text.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/mathlink/ml_expr.h"

struct LinkPeer {
    MLENV env = nullptr;
    MLINK link = nullptr;
    pid_t pid = -1;
    std::vector<std::string> installation;  // what the program sent, as text
};

static std::string exprText(const MLExpr *e)
{
    if (!e)
        return "<none>";
    char *text = mlPrintExpr(e);
    std::string s = text ? text : "<unprintable>";
    free(text);
    return s;
}

// Reads the next whole expression and the end of its packet when one
// follows; "<none>" when nothing could be read.
static std::string readAnswer(LinkPeer *peer)
{
    MLExpr *e = mlReadExpr(peer->link);
    std::string s = exprText(e);
    mlExprFree(e);
    if (mlPeekNext(peer->link) == ML_NEXT_END)
        mlGetEnd(peer->link);
    return s;
}

// Reads what the program sends first, its definitions up to End, into
// peer->installation; false when the link ends before End.
static bool readInstallation(LinkPeer *peer)
{
    mlSetTimeout(peer->link, 60000);
    for (;;) {
        MLExpr *e = mlReadExpr(peer->link);
        if (!e)
            return false;
        std::string text = exprText(e);
        bool end = e->type == MLTKSYM && text == "End";
        mlExprFree(e);
        peer->installation.push_back(text);
        if (end)
            return true;
    }
}

// Starts the program and reads its installation up to the symbol End.
static bool launchProgram(LinkPeer *peer, std::vector<std::string> extra = {})
{
    peer->env = MLInitialize(nullptr);
    if (!peer->env)
        return false;
    std::vector<std::string> args = {QX_PROGRAM, "-mathlink"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int err = 0;
    peer->link = mlLaunch(peer->env, argv.data(), &peer->pid, &err);
    if (!peer->link)
        return false;
    return readInstallation(peer);
}

// Sends a packet written as text (CallPacket[0, {}]) and ends it.
static bool sendPacket(LinkPeer *peer, const std::string &text)
{
    char *error = nullptr;
    MLExpr *e = mlParseExpr(text.c_str(), &error);
    if (!e) {
        ADD_FAILURE() << "cannot parse " << text << ": " << (error ? error : "");
        free(error);
        return false;
    }
    bool ok = mlPutExpr(peer->link, e) && MLEndPacket(peer->link);
    mlExprFree(e);
    return ok;
}

static std::string call(LinkPeer *peer, const std::string &packet)
{
    if (!sendPacket(peer, packet))
        return "<not sent>";
    return readAnswer(peer);
}

// Waits for the program to end; its exit status, or -1 when it did not end
// within a minute (it is then killed).
static int waitForExit(LinkPeer *peer)
{
    for (int i = 0; i < 6000; i++) {
        int status;
        pid_t r = waitpid(peer->pid, &status, WNOHANG);
        if (r == peer->pid) {
            peer->pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    kill(peer->pid, SIGKILL);
    waitpid(peer->pid, nullptr, 0);
    peer->pid = -1;
    return -1;
}

static void closePeer(LinkPeer *peer)
{
    if (peer->link)
        MLClose(peer->link);
    peer->link = nullptr;
    if (peer->pid > 0)
        waitForExit(peer);
    if (peer->env)
        MLDeinitialize(peer->env);
    peer->env = nullptr;
}

// The argument block of QxPutGraphics3D around a list of primitives.
static inline std::string show3DBlock(const std::string &primitives, int newScene = 1,
                                      const std::string &viewPoint = "{1.3, -2.4, 2.}",
                                      const std::string &lights = "{1., 0., 1.}, {1., 0., 0.}")
{
    return "CallPacket[1, {{" + std::to_string(newScene) + ", {{-1., -1., -1.}, {1., 1., 1.}}, " +
           viewPoint + ", {0., 0., 1.}, " + lights +
           ", {0.25, 0.25, 0.25}, {1., 1., 1.}, 0.01, 0., 30., 1, 12, 0, " + primitives + "}}]";
}
