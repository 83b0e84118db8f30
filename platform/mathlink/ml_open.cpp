// Opening and closing links of our MathLink layer: from the program's
// arguments (pipes on standard input and output, a socket, launching a
// program), over descriptors we already have; signals in pipe mode.
//
// Link options:
//   -mathlink                  pipes on standard input and output, unless
//                              another mode is given; on a terminal the name
//                              of a link to create is asked for instead
//   -linkname NAME             the link's name
//   -linkmode listen|create|connect|launch
//   -linkcreate, -linkconnect, -linklaunch   the same as the modes
//   -linkprotocol pipes|unix|local|tcpip|tcp
// Socket names are described in ml_socket.cpp. Launch mode splits the name
// on blanks into a plain argument vector and runs it with execvp, adding
// -mathlink, over pipes; nothing ever goes through a shell.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>

#include "platform/mathlink/ml_extra.h"
#include "platform/mathlink/ml_internal.h"

// Link mode chosen by openArgv: MODE_NONE until a flag, -linkmode, -linkprotocol pipes or the
// default decides it.
enum { MODE_NONE, MODE_PIPES, MODE_LISTEN, MODE_CONNECT, MODE_LAUNCH };

// ---------------------------------------------------------------- signals in pipe mode

// Pipe mode: the kernel signals us instead of (or besides) sending messages.
static MLinkRec *volatile signalLink;
// Dispositions in force before the first installSignals, put back by removeSignals.
static struct sigaction savedTerm, savedInt, savedAbrt, savedPipe;
// Set once the handlers are in place, so a second pipe link only retargets signalLink and keeps
// the first saved dispositions.
static int signalsInstalled;

// Runs in signal context and turns the signal into a message on the link registered by
// installSignals.
static void onSignal(int signo)
{
    MLinkRec *l = signalLink;
    if (!l)
        return;
    // Only SIGTERM, SIGINT and SIGABRT are routed here, so anything that is neither SIGTERM nor
    // SIGINT is SIGABRT and becomes an abort message.
    int code = signo == SIGTERM  ? MLTerminateMessage
               : signo == SIGINT ? MLInterruptMessage
                                 : MLAbortMessage;
    // errno is kept so that the interrupted code does not see a value changed by mlDeliverMessage.
    int saved = errno;
    mlDeliverMessage(l, code, 0);
    errno = saved;
}

static void installSignals(MLINK link)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets system calls interrupted by these signals resume instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    signalLink = link;
    if (!signalsInstalled) {
        sigaction(SIGTERM, &sa, &savedTerm);
        sigaction(SIGINT, &sa, &savedInt);
        sigaction(SIGABRT, &sa, &savedAbrt);
        // SIGPIPE is ignored, so a write to a departed peer returns an error instead of killing
        // the process.
        struct sigaction ign;
        memset(&ign, 0, sizeof ign);
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        sigaction(SIGPIPE, &ign, &savedPipe);
        signalsInstalled = 1;
    }
}

static void removeSignals(MLINK link)
{
    // Only the link that installed the handlers may restore them; closing any other link leaves
    // them alone.
    if (!signalsInstalled || signalLink != link)
        return;
    sigaction(SIGTERM, &savedTerm, nullptr);
    sigaction(SIGINT, &savedInt, nullptr);
    sigaction(SIGABRT, &savedAbrt, nullptr);
    // SIGPIPE stays ignored: a write to a closed peer must stay an error.
    signalLink = nullptr;
    signalsInstalled = 0;
}

// ---------------------------------------------------------------- opening

static MLINK newLink(MLENV env)
{
    // calloc zeroes every field, so flags, counters and buffer pointers start at 0 or null.
    MLinkRec *l = static_cast<MLinkRec *>(calloc(1, sizeof(MLinkRec)));
    if (!l)
        return nullptr;
    // calloc does not construct objects, so the two atomics are built in place before use.
    new (&l->handler) std::atomic<MLMessageHandlerType>(nullptr);
    new (&l->pendingMessages) std::atomic<unsigned>(0);
    l->env = env;
    // -1 marks "no descriptor", since 0 is a valid descriptor.
    l->inFd = l->outFd = l->listenFd = -1;
    l->wakePipe[0] = l->wakePipe[1] = -1;
    l->child = -1;
    pthread_mutex_init(&l->lock, nullptr);
    pthread_cond_init(&l->cond, nullptr);
    pthread_mutex_init(&l->writeLock, nullptr);
    // New links go at the head of the environment's list; freeLink unlinks them again.
    l->next = env->links;
    env->links = l;
    return l;
}

static void freeLink(MLINK l)
{
    // Walking pointer-to-pointer lets the head and inner nodes be unlinked by the same assignment.
    for (MLinkRec **p = &l->env->links; *p; p = &(*p)->next) {
        if (*p == l) {
            *p = l->next;
            break;
        }
    }
    pthread_mutex_destroy(&l->lock);
    pthread_cond_destroy(&l->cond);
    pthread_mutex_destroy(&l->writeLock);
    free(l->incoming);
    free(l->rbuf);
    free(l->out);
    free(l->pieceText);
    free(l->socketPath);
    if (l->pendingHead)
        MLReleaseSymbol(l, l->pendingHead);
    free(l);
}

void MLClose(MLINK l)
{
    if (!l)
        return;
    // Buffered output is flushed only while the link can still write: connected, not dead, no
    // error.
    if (l->connected && !l->dead && !l->error)
        MLFlush(l);
    // closing is set under the lock and broadcast to waiters, then a byte on the wake pipe reaches
    // the reader thread, which is joined before any descriptor it may use is closed.
    if (l->threadStarted) {
        pthread_mutex_lock(&l->lock);
        l->closing = 1;
        pthread_cond_broadcast(&l->cond);
        pthread_mutex_unlock(&l->lock);
        ssize_t w = write(l->wakePipe[1], "x", 1);
        (void)w;
        pthread_join(l->thread, nullptr);
        close(l->wakePipe[0]);
        close(l->wakePipe[1]);
    }
    removeSignals(l);
    if (l->inFd >= 0)
        close(l->inFd);
    // Socket links use one descriptor for both directions; it is closed once.
    if (l->outFd >= 0 && l->outFd != l->inFd)
        close(l->outFd);
    if (l->listenFd >= 0)
        close(l->listenFd);
    // The listener's socket file is removed and the signal cover for it dropped, for links that
    // never took a peer.
    mlRemoveOwnSocket(l);
    mlKeepSocketOnSignal(l);
    freeLink(l);
}

int mlStartConnected(MLINK l)
{
    l->connected = 1;
    // connected is set before the reader starts; if the reader cannot start, the link is marked
    // dead with MLEMEM.
    if (!mlStartReader(l)) {
        mlMarkDead(l, MLEMEM);
        return 0;
    }
    return 1;
}

int MLActivate(MLINK l)
{
    if (!l)
        return 0;
    if (l->error)
        return 0;
    // Blocks until a listener has taken its peer; links opened connected return at once.
    return mlEnsureConnected(l, 1);
}

int MLConnect(MLINK l) { return MLActivate(l); }

// ---------------------------------------------------------------- pipes and launching

// Standard input and output become the link; the program's own standard
// input and output then lead to /dev/null so that a stray print cannot
// corrupt the link.
static int openPipes(MLINK l, int *err)
{
    // Output still buffered for descriptor 1 is written before descriptor 1 is redirected.
    fflush(stdout);
    // The copies are placed at 3 or above, so they cannot be among descriptors 0 and 1, which are
    // then pointed at /dev/null.
    int in = fcntl(0, F_DUPFD_CLOEXEC, 3);
    int out = fcntl(1, F_DUPFD_CLOEXEC, 3);
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    // A partial failure closes whatever was opened and leaves descriptors 0 and 1 untouched.
    if (in < 0 || out < 0 || null < 0) {
        if (in >= 0)
            close(in);
        if (out >= 0)
            close(out);
        if (null >= 0)
            close(null);
        *err = MLECONNECT;
        return 0;
    }
    // From here the program's own reads and writes on standard streams go to /dev/null, while the
    // link keeps the copies.
    dup2(null, 0);
    dup2(null, 1);
    close(null);
    l->inFd = in;
    l->outFd = out;
    l->isPipe = 1;
    installSignals(l);
    if (!mlStartConnected(l)) {
        *err = MLEMEM;
        return 0;
    }
    return 1;
}

MLINK mlLaunch(MLENV env, char *const argv[], pid_t *pid, int *errp)
{
    int dummy;
    // Callers may pass a null error pointer; codes then go to a local.
    int *err = errp ? errp : &dummy;
    *err = MLEOK;
    if (!env) {
        *err = MLEINIT;
        return nullptr;
    }
    if (!argv || !argv[0]) {
        *err = MLEBADNAME;
        return nullptr;
    }
    // Every pipe is close-on-exec: dup2 in the child clears that flag only on descriptors 0 and 1,
    // so the launched program inherits just those.
    int toChild[2], fromChild[2], status[2];
    if (pipe2(toChild, O_CLOEXEC) < 0) {
        *err = MLECONNECT;
        return nullptr;
    }
    if (pipe2(fromChild, O_CLOEXEC) < 0) {
        close(toChild[0]);
        close(toChild[1]);
        *err = MLECONNECT;
        return nullptr;
    }
    // A third pipe tells us whether exec worked.
    if (pipe2(status, O_CLOEXEC) < 0) {
        close(toChild[0]);
        close(toChild[1]);
        close(fromChild[0]);
        close(fromChild[1]);
        *err = MLECONNECT;
        return nullptr;
    }
    pid_t child = fork();
    if (child == 0) {
        // An ignored SIGPIPE would survive exec: the program starts with the
        // default.
        signal(SIGPIPE, SIG_DFL);
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        execvp(argv[0], argv);
        int e = errno;
        // Reached only when execvp failed: its errno goes to the parent over the status pipe.
        ssize_t w = write(status[1], &e, sizeof e);
        (void)w;
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    // The parent's write end must be closed first, or the read below would never see end of file
    // after a successful exec.
    close(status[1]);
    int execErr = 0;
    // read returns 0 when exec succeeded (the close-on-exec write end vanished) and the size of an
    // int when it failed; -1 stands for a failed fork.
    ssize_t got = child > 0 ? read(status[0], &execErr, sizeof execErr) : -1;
    close(status[0]);
    if (child < 0 || got > 0) {
        close(toChild[1]);
        close(fromChild[0]);
        // A child whose exec failed has exited with 127 and is reaped here.
        if (child > 0)
            waitpid(child, nullptr, 0);
        *err = MLECONNECT;
        return nullptr;
    }
    MLINK l = newLink(env);
    if (!l) {
        close(toChild[1]);
        close(fromChild[0]);
        *err = MLEMEM;
        return nullptr;
    }
    // Writing to a program that died must be an error, not our death.
    signal(SIGPIPE, SIG_IGN);
    l->inFd = fromChild[0];
    l->outFd = toChild[1];
    l->child = child;
    if (pid)
        *pid = child;
    // On failure MLClose closes both pipe ends and frees the link.
    if (!mlStartConnected(l)) {
        MLClose(l);
        *err = MLEMEM;
        return nullptr;
    }
    return l;
}

static int launchName(MLENV env, const char *name, MLINK *result, int *err)
{
    if (!name) {
        *err = MLEBADNAME;
        return 0;
    }
    char *copy = strdup(name);
    if (!copy) {
        *err = MLEMEM;
        return 0;
    }
    // 64 words at most are read, one more for -mathlink and one for the terminating null, so 66
    // entries.
    char *words[66];
    int n = 0;
    for (char *w = strtok(copy, " \t"); w && n < 64; w = strtok(nullptr, " \t"))
        words[n++] = w;
    // An empty name or one of 64 words or more is rejected instead of being cut short.
    if (n == 0 || n >= 64) {
        free(copy);
        *err = MLEBADNAME;
        return 0;
    }
    words[n++] = const_cast<char *>("-mathlink");
    words[n] = nullptr;
    *result = mlLaunch(env, words, nullptr, err);
    free(copy);
    return *result != nullptr;
}

// ---------------------------------------------------------------- options

static const char *nextValue(char **arg, char **argend)
{
    // Null when the option is the last argument and has no value.
    return arg + 1 < argend ? arg[1] : nullptr;
}

static MLINK openArgv(MLENV env, char **argv, char **argend, int *err)
{
    *err = MLEOK;
    if (!env) {
        *err = MLEINIT;
        return nullptr;
    }
    const char *name = nullptr, *modeText = nullptr, *protocol = nullptr;
    int mode = MODE_NONE, mathlink = 0, any = 0;
    // Stops at argend, at a null entry or when argv itself is null.
    for (char **a = argv; a && a < argend && *a; a++) {
        if (strcmp(*a, "-mathlink") == 0) {
            mathlink = any = 1;
        } else if (strcmp(*a, "-linkcreate") == 0) {
            // The first mode flag wins; later ones are ignored.
            mode = mode == MODE_NONE ? MODE_LISTEN : mode;
            any = 1;
        } else if (strcmp(*a, "-linkconnect") == 0) {
            mode = mode == MODE_NONE ? MODE_CONNECT : mode;
            any = 1;
        } else if (strcmp(*a, "-linklaunch") == 0) {
            mode = mode == MODE_NONE ? MODE_LAUNCH : mode;
            any = 1;
        } else if (strcmp(*a, "-linkname") == 0 || strcmp(*a, "-linkmode") == 0 ||
                   strcmp(*a, "-linkprotocol") == 0) {
            const char *v = nextValue(a, argend);
            if (!v) {
                *err = MLEARGV;
                return nullptr;
            }
            // The sixth character tells the three options apart: "-linkname"[5] is 'n',
            // "-linkmode"[5] is 'm', "-linkprotocol"[5] is 'p'. Only the first value of each is
            // kept.
            if ((*a)[5] == 'n' && !name)
                name = v;
            else if ((*a)[5] == 'm' && !modeText)
                modeText = v;
            else if ((*a)[5] == 'p' && !protocol)
                protocol = v;
            any = 1;
            // The value is skipped so that it is not read as an option.
            a++;
        }
    }
    if (!any) {
        *err = MLEARGV;
        return nullptr;
    }
    // A -linkmode value replaces whatever mode the flags chose; an unknown value fails with
    // MLEARGV.
    if (modeText) {
        int m = strcasecmp(modeText, "listen") == 0 || strcasecmp(modeText, "create") == 0
                    ? MODE_LISTEN
                : strcasecmp(modeText, "connect") == 0 ? MODE_CONNECT
                : strcasecmp(modeText, "launch") == 0  ? MODE_LAUNCH
                                                       : -1;
        if (m < 0) {
            *err = MLEARGV;
            return nullptr;
        }
        mode = m;
    }
    int tcp = 0;
    if (protocol) {
        if (strcasecmp(protocol, "pipes") == 0) {
            // "pipes" chooses pipe mode only when no mode was given; otherwise it is ignored.
            if (mode == MODE_NONE)
                mode = MODE_PIPES;
        } else if (strcasecmp(protocol, "tcpip") == 0 || strcasecmp(protocol, "tcp") == 0) {
            tcp = 1;
        } else if (strcasecmp(protocol, "unix") != 0 && strcasecmp(protocol, "local") != 0) {
            *err = MLEARGV;
            return nullptr;
        }
    }
    // With no mode a name means connect, and no name means pipes.
    if (mode == MODE_NONE)
        mode = name ? MODE_CONNECT : MODE_PIPES;
    char typed[128];
    // Only a bare -mathlink on a terminal prompts; any name or protocol skips the question.
    if (mode == MODE_PIPES && mathlink && !name && !protocol && isatty(0)) {
        // Started by hand: ask for the name of a link to create.
        fprintf(stderr, "Create link: ");
        fflush(stderr);
        if (!fgets(typed, sizeof typed, stdin)) {
            *err = MLEBADNAME;
            return nullptr;
        }
        // Cuts the typed line at the first CR or LF, so "x\n" becomes "x".
        typed[strcspn(typed, "\r\n")] = 0;
        name = typed;
        mode = MODE_LISTEN;
    }
    // mlLaunch makes its own link, so no link is allocated here for launch mode.
    if (mode == MODE_LAUNCH) {
        MLINK l = nullptr;
        return launchName(env, name, &l, err) ? l : nullptr;
    }
    MLINK l = newLink(env);
    if (!l) {
        *err = MLEMEM;
        return nullptr;
    }
    // The remaining cases are pipes, listen, and connect for every other mode.
    int ok = mode == MODE_PIPES    ? openPipes(l, err)
             : mode == MODE_LISTEN ? mlOpenListener(l, name, tcp, err)
                                   : mlOpenConnector(l, name, tcp, err);
    if (!ok) {
        // A helper that failed without setting a code still reports MLECONNECT; MLClose then
        // releases the half-built link.
        if (!*err)
            *err = MLECONNECT;
        MLClose(l);
        return nullptr;
    }
    return l;
}

MLINK MLOpenArgv(MLENV env, char **argv, char **argend, MLKitInt *errp)
{
    int err;
    MLINK l = openArgv(env, argv, argend, &err);
    if (errp)
        *errp = err;
    return l;
}

MLINK MLOpenString(MLENV env, const char *options, MLKitInt *errp)
{
    if (!options) {
        if (errp)
            *errp = MLEARGV;
        return nullptr;
    }
    char *copy = strdup(options);
    if (!copy) {
        if (errp)
            *errp = MLEMEM;
        return nullptr;
    }
    char *words[64];
    int n = 0;
    // The options are split on blanks and tabs into at most 63 words, null-terminated for
    // MLOpenArgv.
    for (char *w = strtok(copy, " \t"); w && n < 63; w = strtok(nullptr, " \t"))
        words[n++] = w;
    words[n] = nullptr;
    MLINK l = MLOpenArgv(env, words, words + n, errp);
    free(copy);
    return l;
}

MLINK mlOpenFds(MLENV env, int inFd, int outFd, int *errp)
{
    int dummy;
    int *err = errp ? errp : &dummy;
    *err = MLEOK;
    if (!env) {
        *err = MLEINIT;
        return nullptr;
    }
    MLINK l = newLink(env);
    if (!l) {
        *err = MLEMEM;
        return nullptr;
    }
    struct stat st;
    // A socket is told from a pipe by the output descriptor; SIGPIPE is ignored only for
    // non-socket output.
    l->isSocket = fstat(outFd, &st) == 0 && S_ISSOCK(st.st_mode) ? 1 : 0;
    if (!l->isSocket)
        signal(SIGPIPE, SIG_IGN);
    l->inFd = inFd;
    l->outFd = outFd;
    if (!mlStartConnected(l)) {
        MLClose(l);
        *err = MLEMEM;
        return nullptr;
    }
    return l;
}
