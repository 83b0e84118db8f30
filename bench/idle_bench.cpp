// What a waiting window costs, and how quickly a waiting program answers:
// the program of this build beside a reference program (the one to compare
// with, named on the command line), both run in this one run.
//
//   - Idle CPU: clock ticks (user + system, from /proc/<pid>/stat) over 10 s,
//     and the main thread's wake-ups (context switches, /proc/<pid>/status),
//     stand-alone with a scene shown and in link mode after a load.
//   - A burst of small calls (QxGetViewPoint[]), each sent once the answer to
//     the one before is read, as the kernel does; rounds taken alternately.
//   - The first call after 10 s of quiet: from sending it to its answer; and,
//     for the spread on a busy machine, after twenty spells of 0.5 s, by
//     which the poll's pause has long reached its longest.
//
// Run under an X server:
//   xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" build/bench/idle_bench REF
// where REF is the program to compare with, for instance one built from an
// earlier commit into a separate build directory:
//   mkdir -p build-ref/src && git archive <commit> | tar -x -C build-ref/src
//   cmake -S build-ref/src -B build-ref/build -DCMAKE_BUILD_TYPE=RelWithDebInfo
//   cmake --build build-ref/build --target quorvex -j 8
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "bench/bench_common.h"
#include "tests/qxpeer.h"

enum {
    PROGRAMS = 2,
    QUIET_SECONDS = 10,
    BURST_CALLS = 500,
    BURST_ROUNDS = 5,
    QUIET_SPELLS = 3,
    // Calls after short spells of quiet, long enough for the poll's longest
    // pause: the spread of the first-call time on a busy machine.
    SHORT_SPELLS = 20,
    SHORT_SPELL_MS = 500,
};

static const char *labels[PROGRAMS] = {"this build", "reference"};

// User plus system clock ticks of a process; -1 when it is gone.
static long cpuTicks(pid_t pid)
{
    char path[64], text[1024];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return -1;
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return -1;
    text[n] = 0;
    // The command name may hold spaces: the fields are counted after it.
    char *p = strrchr(text, ')');
    if (!p)
        return -1;
    long utime = 0, stime = 0;
    // Fields 3 to 13 are passed over; 14 and 15 are utime and stime.
    if (sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime) != 2)
        return -1;
    return utime + stime;
}

// Voluntary plus involuntary context switches of the main thread.
static long wakeUps(pid_t pid)
{
    return procStatusField(pid, "voluntary_ctxt_switches") +
           procStatusField(pid, "nonvoluntary_ctxt_switches");
}

// Watches the programs over the quiet spell and prints their cost.
static int printIdleCost(const char *what, const pid_t *pids)
{
    long ticks0[PROGRAMS], wakes0[PROGRAMS];
    for (int i = 0; i < PROGRAMS; i++) {
        ticks0[i] = cpuTicks(pids[i]);
        wakes0[i] = wakeUps(pids[i]);
    }
    double start = now();
    sleep(QUIET_SECONDS);
    double seconds = now() - start;
    long hz = sysconf(_SC_CLK_TCK);
    for (int i = 0; i < PROGRAMS; i++) {
        long ticks = cpuTicks(pids[i]), wakes = wakeUps(pids[i]);
        if (ticks < 0 || ticks0[i] < 0) {
            fprintf(stderr, "%s: the %s program is gone\n", what, labels[i]);
            return 0;
        }
        double share = 100.0 * (ticks - ticks0[i]) / hz / seconds;
        printf("idle %-28s %-10s: %4ld ticks in %.1f s = %5.2f%% of a core, %7.0f wake-ups/s\n",
               what, labels[i], ticks - ticks0[i], seconds, share, (wakes - wakes0[i]) / seconds);
    }
    return 1;
}

static pid_t startStandAlone(const char *program, const char *scene)
{
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            close(null);
        }
        execl(program, program, "-qxfile", scene, static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}

static int standAlone(const char *const *programs)
{
    pid_t pids[PROGRAMS];
    for (int i = 0; i < PROGRAMS; i++)
        pids[i] = startStandAlone(programs[i], QX_SOURCE_DIR "/examples/surface.3s");
    sleep(3);  // the window is up and its first frames drawn
    int ok = printIdleCost("stand-alone, scene shown", pids);
    for (int i = 0; i < PROGRAMS; i++) {
        if (pids[i] > 0) {
            kill(pids[i], SIGTERM);
            waitpid(pids[i], nullptr, 0);
        }
    }
    return ok;
}

// One call, timed from sending it to reading its answer; -1 on failure.
static double timedCall(QxPeer *peer, const MLExpr *packet)
{
    double start = now();
    if (!qxPeerSend(peer, packet))
        return -1;
    char *answer = qxPeerAnswer(peer, 5000);
    double seconds = now() - start;
    int ok = answer && answer[0] == '{';
    free(answer);
    return ok ? seconds : -1;
}

static int linkMode(const char *const *programs)
{
    QxPeer *peers[PROGRAMS] = {};
    MLExpr *packets[PROGRAMS] = {};
    pid_t pids[PROGRAMS];
    int ok = 1;
    for (int i = 0; i < PROGRAMS && ok; i++) {
        char *argv[] = {const_cast<char *>(programs[i]), nullptr};
        peers[i] = qxPeerLaunch(argv);
        char *error = nullptr;
        ok = peers[i] && qxPeerInstall(peers[i], 60000, &error);
        if (!ok) {
            fprintf(stderr, "%s: no installation: %s\n", programs[i], error ? error : "");
            free(error);
            break;
        }
        pids[i] = peers[i]->pid;
        char *answer =
            qxPeerCall(peers[i], "QxLoadOFF[\"" QX_SOURCE_DIR "/examples/surface.off\"]", 60000);
        ok = answer && answer[0] == '"';
        if (!ok)
            fprintf(stderr, "%s: the load answered %s\n", programs[i], answer ? answer : "");
        free(answer);
        packets[i] = qxPeerPacketFor(peers[i], "QxGetViewPoint[]", nullptr);
        ok = ok && packets[i];
    }
    if (ok)
        sleep(1);  // the loaded scene is drawn
    ok = ok && printIdleCost("link mode, after a load", pids);

    // The first spell of quiet is the one just watched.
    std::vector<double> firstCalls[PROGRAMS];
    for (int spell = 0; spell < QUIET_SPELLS && ok; spell++) {
        if (spell > 0)
            sleep(QUIET_SECONDS);
        for (int i = 0; i < PROGRAMS && ok; i++) {
            double t = timedCall(peers[i], packets[i]);
            ok = t >= 0;
            firstCalls[i].push_back(t);
        }
    }

    std::vector<double> shortSpells[PROGRAMS];
    for (int spell = 0; spell < SHORT_SPELLS && ok; spell++) {
        usleep(SHORT_SPELL_MS * 1000);
        for (int i = 0; i < PROGRAMS && ok; i++) {
            double t = timedCall(peers[i], packets[i]);
            ok = t >= 0;
            shortSpells[i].push_back(t);
        }
    }

    std::vector<double> bursts[PROGRAMS];
    for (int round = 0; round < BURST_ROUNDS && ok; round++) {
        for (int k = 0; k < PROGRAMS && ok; k++) {
            int i = (round + k) % PROGRAMS;  // who goes first alternates
            double start = now();
            for (int c = 0; c < BURST_CALLS && ok; c++)
                ok = timedCall(peers[i], packets[i]) >= 0;
            bursts[i].push_back(now() - start);
        }
    }
    if (!ok)
        fprintf(stderr, "a call was not answered\n");

    if (ok) {
        for (int i = 0; i < PROGRAMS; i++) {
            printf("first call after %d s quiet %-10s:", QUIET_SECONDS, labels[i]);
            double worst = 0;
            for (double t : firstCalls[i]) {
                printf(" %.2f ms", t * 1e3);
                worst = t > worst ? t : worst;
            }
            printf("; worst %.2f ms (target at most 5 ms)\n", worst * 1e3);
        }
        for (int i = 0; i < PROGRAMS; i++) {
            std::vector<double> &t = shortSpells[i];
            std::sort(t.begin(), t.end());
            printf("first call after %.1f s quiet %-10s: median %.2f ms, 90th percentile %.2f ms, "
                   "worst %.2f ms of %d\n",
                   SHORT_SPELL_MS / 1000.0, labels[i], median(t, 0.0) * 1e3,
                   t[t.size() * 9 / 10] * 1e3, t.back() * 1e3, static_cast<int>(t.size()));
        }
        double best[PROGRAMS], middle[PROGRAMS];
        for (int i = 0; i < PROGRAMS; i++) {
            best[i] = *std::min_element(bursts[i].begin(), bursts[i].end());
            middle[i] = median(bursts[i], 0.0);
            printf("burst of %d calls %-10s: best %.1f ms, median %.1f ms (%.1f us a call)\n",
                   BURST_CALLS, labels[i], best[i] * 1e3, middle[i] * 1e3,
                   middle[i] / BURST_CALLS * 1e6);
        }
        printf("burst, this build / reference: best %.3f, median %.3f (target at most 1.1)\n",
               best[0] / best[1], middle[0] / middle[1]);
    }

    for (int i = 0; i < PROGRAMS; i++) {
        if (packets[i])
            mlExprFree(packets[i]);
        if (peers[i]) {
            qxPeerCloseLink(peers[i]);
            qxPeerWait(peers[i], 5000);
            qxPeerFree(peers[i]);
        }
    }
    return ok;
}

int main(int argc, char **argv)
{
    const char *reference = argc > 1 ? argv[1] : nullptr;
    if (!reference || access(reference, X_OK) != 0) {
        fprintf(stderr, "usage: %s REFERENCE-PROGRAM (the quorvex to compare with)\n", argv[0]);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    const char *programs[PROGRAMS] = {QX_QUORVEX, reference};
    printf("this build: %s\nreference:  %s\n", programs[0], programs[1]);
    if (!standAlone(programs))
        return 1;
    if (!linkMode(programs))
        return 1;
    return 0;
}
