// qxkernel: a stand-in for the Mathematica kernel, for tests and by hand.
//
//   qxkernel [-t SECONDS] [-v] PROGRAM ARGS...
//
// Launches PROGRAM over pipes (adding -mathlink unless a link option is
// given), reads its installation, then reads one line at a time from
// standard input and prints one answer per line:
//   QxZoom[2.]                      a call of an installed function
//   CallPacket[10, {2.}]            any packet, sent as written
//   :terminate :interrupt :abort    out-of-band messages
//   :signal TERM|INT|ABRT           a signal to the program
//   :sleep MS                       a pause
//   :close                          closes the link
// Empty lines and lines starting with # are skipped. Strings are read as a
// kernel reads them, in UTF-8 and with the escapes \ooo, \:xxxx and \|xxxxxx
// ("caf\351", "caf\:00e9" and the name typed in UTF-8 are one string).
// Answers are printed InputForm-like, strings in UTF-8; ":closed",
// ":timeout", ":empty" and ":error ..." report what went wrong. The
// program's exit status is printed last: "exit N".
// -t sets how long to wait for each answer (default 30 s); -v lists the
// installed definitions on standard error.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tests/qxpeer.h"

static void usage() { fprintf(stderr, "usage: qxkernel [-t SECONDS] [-v] PROGRAM ARGS...\n"); }

int main(int argc, char **argv)
{
    int timeoutMs = 30000, verbose = 0, first = 1;
    while (first < argc && argv[first][0] == '-') {
        if (strcmp(argv[first], "-t") == 0 && first + 1 < argc) {
            timeoutMs = static_cast<int>(atof(argv[first + 1]) * 1000);
            first += 2;
        } else if (strcmp(argv[first], "-v") == 0) {
            verbose = 1;
            first++;
        } else {
            usage();
            return 2;
        }
    }
    if (first >= argc) {
        usage();
        return 2;
    }
    QxPeer *peer = qxPeerLaunch(argv + first);
    if (!peer) {
        fprintf(stderr, "qxkernel: cannot start %s\n", argv[first]);
        return 2;
    }
    char *why = nullptr;
    if (!qxPeerInstall(peer, timeoutMs, &why)) {
        printf(":install failed: %s\n", why ? why : "?");
        fflush(stdout);
        free(why);
        qxPeerCloseLink(peer);
    } else if (verbose) {
        for (int i = 0; i < peer->defCount; i++)
            fprintf(stderr, "%s -> %lld\n", peer->defs[i].pattern, peer->defs[i].index);
        fprintf(stderr, "%d package strings\n", peer->groupCount);
    }

    char *line = nullptr;
    size_t cap = 0;
    ssize_t n;
    while ((n = getline(&line, &cap, stdin)) >= 0) {
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = 0;
        const char *p = line;
        while (*p == ' ' || *p == '\t')
            p++;
        if (!*p || *p == '#')
            continue;
        if (*p == ':') {
            if (strcmp(p, ":terminate") == 0) {
                qxPeerMessage(peer, MLTerminateMessage);
            } else if (strcmp(p, ":interrupt") == 0) {
                qxPeerMessage(peer, MLInterruptMessage);
            } else if (strcmp(p, ":abort") == 0) {
                qxPeerMessage(peer, MLAbortMessage);
            } else if (strcmp(p, ":close") == 0) {
                qxPeerCloseLink(peer);
            } else if (strncmp(p, ":sleep", 6) == 0) {
                usleep(static_cast<useconds_t>(atoi(p + 6)) * 1000);
            } else if (strncmp(p, ":signal ", 8) == 0) {
                const char *s = p + 8;
                int signo = strcmp(s, "TERM") == 0   ? SIGTERM
                            : strcmp(s, "INT") == 0  ? SIGINT
                            : strcmp(s, "ABRT") == 0 ? SIGABRT
                                                     : 0;
                if (!signo || !qxPeerSignal(peer, signo))
                    printf(":error cannot signal %s\n", s);
            } else {
                printf(":error unknown command %s\n", p);
            }
            fflush(stdout);
            continue;
        }
        char *answer = qxPeerCall(peer, p, timeoutMs);
        printf("%s\n", answer ? answer : ":error out of memory");
        fflush(stdout);
        free(answer);
    }
    free(line);
    qxPeerCloseLink(peer);
    int status = qxPeerWait(peer, timeoutMs);
    printf("exit %d\n", status);
    fflush(stdout);
    qxPeerFree(peer);
    return 0;
}
