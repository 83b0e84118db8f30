// Links of our MathLink layer: the environment, opening a link from the
// program's arguments (pipes, Unix-domain sockets, loopback TCP, launching a
// program), the reader thread that receives frames and delivers messages,
// signals in pipe mode, errors and readiness.
//
// Link options:
//   -mathlink                  pipes on standard input and output, unless
//                              another mode is given; on a terminal the name
//                              of a link to create is asked for instead
//   -linkname NAME             the link's name
//   -linkmode listen|create|connect|launch
//   -linkcreate, -linkconnect, -linklaunch   the same as the modes
//   -linkprotocol pipes|unix|local|tcpip|tcp
// Names: digits ("5001", "5001@localhost", "5001@127.0.0.1") are TCP ports on
// the loopback interface; plain words ([A-Za-z0-9._-]) are Unix sockets in
// our private directory ($XDG_RUNTIME_DIR/quorvex, else /tmp/quorvex-UID,
// mode 0700); a name with a slash is a socket path whose directory must be
// ours and closed to others. Launch mode splits the name on blanks into a
// plain argument vector and runs it with execvp, adding -mathlink, over
// pipes; nothing ever goes through a shell.
// Both ends of a socket link run as the same user: a listener closes a
// connection from anyone else and goes on waiting for its own peer (for as
// long as it takes), a connector gives up on a listener of anyone else.
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <new>

#include "platform/mathlink/ml_extra.h"
#include "platform/mathlink/ml_internal.h"

enum { MODE_NONE, MODE_PIPES, MODE_LISTEN, MODE_CONNECT, MODE_LAUNCH };

long long mlNowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// ---------------------------------------------------------------- environment

MLENV MLInitialize(MLParametersPointer params)
{
    (void)params;
    return (MLENV)calloc(1, sizeof(MLEnvRec));
}

void MLDeinitialize(MLENV env)
{
    if (!env)
        return;
    while (env->links)
        MLClose(env->links);
    while (env->handlers) {
        MLHandlerRec *h = env->handlers;
        env->handlers = h->next;
        free(h);
    }
    free(env);
}

const char *MLErrorString(MLENV env, int error)
{
    (void)env;
    switch (error) {
    case MLEOK: return "ok";
    case MLEDEAD: return "the link is closed or broken";
    case MLEPROTOCOL: return "the peer does not speak the link protocol";
    case MLELIMIT: return "the peer sent a count, length or depth beyond the limits";
    case MLECONNECT: return "the link could not be connected";
    case MLEGETTYPE: return "the next item on the link is of another type";
    case MLEGETEND: return "nothing more to read in this packet";
    case MLEHEAD: return "the next function has another head";
    case MLEPUTSEQ: return "items put out of sequence";
    case MLEMEM: return "out of memory";
    case MLEBADOPTION: return "bad link options";
    case MLEBADNAME: return "bad link name";
    case MLEINIT: return "no link environment";
    case MLEARG: return "bad argument";
    case MLETIMEOUT: return "timed out waiting for the peer";
    }
    return "unknown link error";
}

void MLAlert(MLENV env, const char *text)
{
    (void)env;
    fprintf(stderr, "%s\n", text ? text : "");
    fflush(stderr);
}

// ---------------------------------------------------------------- messages

MLMessageHandlerObject MLCreateMessageHandler(MLENV env, MLMessageHandlerType fn, void *ref)
{
    if (!env || !fn)
        return nullptr;
    MLHandlerRec *h = (MLHandlerRec *)calloc(1, sizeof(MLHandlerRec));
    if (!h)
        return nullptr;
    h->fn = fn;
    h->ref = ref;
    h->env = env;
    h->next = env->handlers;
    env->handlers = h;
    return h;
}

void MLDestroyMessageHandler(MLMessageHandlerObject handler)
{
    if (!handler)
        return;
    MLENV env = handler->env;
    for (MLinkRec *l = env->links; l; l = l->next) {
        MLHandlerRec *expected = handler;
        l->handler.compare_exchange_strong(expected, nullptr);
    }
    for (MLHandlerRec **p = &env->handlers; *p; p = &(*p)->next) {
        if (*p == handler) {
            *p = handler->next;
            break;
        }
    }
    free(handler);
}

// May run in the reader thread or in a signal handler: lock-free only.
void mlDeliverMessage(MLINK link, int code, int arg)
{
    MLHandlerRec *h = link->handler.load();
    if (h) {
        h->fn(link, code, arg);
        return;
    }
    if (code <= 0 || code >= 32)
        return;
    link->pendingMessages.fetch_or(1u << code);
    // A handler set meanwhile may have looked for pending messages before
    // this one was noted: whoever empties the set delivers it.
    h = link->handler.load();
    if (h) {
        unsigned pending = link->pendingMessages.exchange(0);
        for (int c = 1; c < 32; c++)
            if (pending & (1u << c))
                h->fn(link, c, 0);
    }
}

int MLSetMessageHandler(MLINK link, MLMessageHandlerObject handler)
{
    if (!link)
        return 0;
    link->handler.store(handler);
    if (handler) {
        unsigned pending = link->pendingMessages.exchange(0);
        for (int code = 1; code < 32; code++)
            if (pending & (1u << code))
                handler->fn(link, code, 0);
    }
    return 1;
}

// Pipe mode: the kernel signals us instead of (or besides) sending messages.
static MLinkRec *volatile signalLink;
static struct sigaction savedTerm, savedInt, savedAbrt, savedPipe;
static int signalsInstalled;

static void onSignal(int signo)
{
    MLinkRec *l = signalLink;
    if (!l)
        return;
    int code = signo == SIGTERM ? MLTerminateMessage
             : signo == SIGINT ? MLInterruptMessage
             : MLAbortMessage;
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
    sa.sa_flags = SA_RESTART;
    signalLink = link;
    if (!signalsInstalled) {
        sigaction(SIGTERM, &sa, &savedTerm);
        sigaction(SIGINT, &sa, &savedInt);
        sigaction(SIGABRT, &sa, &savedAbrt);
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
    if (!signalsInstalled || signalLink != link)
        return;
    sigaction(SIGTERM, &savedTerm, nullptr);
    sigaction(SIGINT, &savedInt, nullptr);
    sigaction(SIGABRT, &savedAbrt, nullptr);
    // SIGPIPE stays ignored: a write to a closed peer must stay an error.
    signalLink = nullptr;
    signalsInstalled = 0;
}

// A Unix-socket listener's file exists from the bind until its peer is
// taken. Should SIGTERM or SIGINT end the program meanwhile, the file goes
// first, so that no stale socket is left behind. Only signals that would end
// the program anyway are caught (their disposition is the default), and the
// handler ends it the same way. One listener at a time is covered: the
// program has one.
static char waitingSocketPath[sizeof(((struct sockaddr_un *)0)->sun_path)];
static volatile sig_atomic_t waitingSocketSet;
static MLinkRec *waitingSocketLink;
static int waitCaughtTerm, waitCaughtInt;

static void onSignalWhileWaiting(int signo)
{
    int saved = errno;
    if (waitingSocketSet)
        unlink(waitingSocketPath);
    // The handler was reset to the default on entry: the signal ends the
    // program once this returns.
    raise(signo);
    errno = saved;
}

static int catchIfDefault(int signo)
{
    struct sigaction old;
    if (sigaction(signo, nullptr, &old) < 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL)
        return 0;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignalWhileWaiting;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGTERM);
    sigaddset(&sa.sa_mask, SIGINT);
    sa.sa_flags = SA_RESETHAND | SA_RESTART;
    return sigaction(signo, &sa, nullptr) == 0;
}

static void releaseOnSignal(int signo)
{
    struct sigaction now;
    // Still ours (not yet reset by a signal, nor replaced): back to the default.
    if (sigaction(signo, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) &&
        now.sa_handler == onSignalWhileWaiting)
        signal(signo, SIG_DFL);
}

static void removeSocketOnSignal(MLINK l)
{
    if (!l->socketPath || strlen(l->socketPath) >= sizeof waitingSocketPath)
        return;
    waitingSocketSet = 0;
    memcpy(waitingSocketPath, l->socketPath, strlen(l->socketPath) + 1);
    waitingSocketLink = l;
    waitingSocketSet = 1;
    waitCaughtTerm = waitCaughtTerm || catchIfDefault(SIGTERM);
    waitCaughtInt = waitCaughtInt || catchIfDefault(SIGINT);
}

static void keepSocketOnSignal(MLINK l)
{
    if (waitingSocketLink != l)
        return;
    if (waitCaughtTerm)
        releaseOnSignal(SIGTERM);
    if (waitCaughtInt)
        releaseOnSignal(SIGINT);
    waitCaughtTerm = waitCaughtInt = 0;
    waitingSocketSet = 0;
    waitingSocketLink = nullptr;
}

// ---------------------------------------------------------------- errors

void mlSetError(MLINK link, int error)
{
    if (!link->error)
        link->error = error;
}

void mlMarkDead(MLINK link, int error)
{
    link->dead = 1;
    link->error = error;
}

// A link whose transport has ended reports it at once, even while received
// data still wait unread: whoever stopped reading must still learn that the
// peer is gone.
int MLError(MLINK link)
{
    if (!link)
        return MLEINIT;
    if (link->error)
        return link->error;
    if (link->dead)
        return MLEDEAD;
    if (!link->threadStarted)
        return MLEOK;
    pthread_mutex_lock(&link->lock);
    int eof = link->eof, breach = link->breach;
    pthread_mutex_unlock(&link->lock);
    if (!eof)
        return MLEOK;
    link->dead = 1;
    return breach ? MLEPROTOCOL : MLEDEAD;
}

int MLClearError(MLINK link)
{
    if (!link || MLError(link) == MLEOK)
        return link != nullptr;
    if (link->dead)
        return 0;
    link->error = MLEOK;
    return 1;
}

const char *MLErrorMessage(MLINK link)
{
    return MLErrorString(link ? link->env : nullptr, MLError(link));
}

// ---------------------------------------------------------------- reader thread

static uint32_t le32(const unsigned char *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void *readerMain(void *arg)
{
    MLinkRec *l = (MLinkRec *)arg;
    unsigned char buf[65536];
    unsigned char header[ML_FRAME_HEADER];
    size_t headerGot = 0;
    unsigned char message[8];
    size_t messageGot = 0;
    int kind = 0;
    size_t left = 0;   // payload bytes of the current frame still to come
    int failed = 0, breach = 0;

    for (;;) {
        pthread_mutex_lock(&l->lock);
        while (!l->closing && l->incomingLen >= ML_INCOMING_HIGH)
            pthread_cond_wait(&l->cond, &l->lock);
        int closing = l->closing;
        pthread_mutex_unlock(&l->lock);
        if (closing)
            break;

        struct pollfd fds[2];
        fds[0].fd = l->inFd;
        fds[0].events = POLLIN;
        fds[1].fd = l->wakePipe[0];
        fds[1].events = POLLIN;
        int r = poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            failed = 1;
            break;
        }
        if (fds[1].revents)
            break;
        ssize_t n = read(l->inFd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            failed = 1;
            break;
        }
        if (n == 0) {
            failed = 1;
            break;
        }
        // The whole chunk is taken under the lock, so the main thread sees
        // the data before a message that followed them and never a message
        // without the data that came before it: an abort that follows a
        // call is never taken for one that came between packets.
        size_t i = 0;
        int grew = 0;
        pthread_mutex_lock(&l->lock);
        while (i < (size_t)n && !breach) {
            if (headerGot < ML_FRAME_HEADER) {
                header[headerGot++] = buf[i++];
                if (headerGot == ML_FRAME_HEADER) {
                    kind = header[0];
                    left = le32(header + 1);
                    if ((kind != ML_FRAME_DATA && kind != ML_FRAME_MESSAGE) || left > ML_MAX_FRAME ||
                        (kind == ML_FRAME_MESSAGE && left != 8)) {
                        breach = 1;
                        break;
                    }
                    messageGot = 0;
                    if (left == 0)
                        headerGot = 0;
                }
                continue;
            }
            size_t take = (size_t)n - i < left ? (size_t)n - i : left;
            if (kind == ML_FRAME_DATA) {
                if (l->incomingLen + take > l->incomingCap) {
                    size_t cap = l->incomingCap ? l->incomingCap : 65536;
                    while (cap < l->incomingLen + take)
                        cap *= 2;
                    unsigned char *p = (unsigned char *)realloc(l->incoming, cap);
                    if (!p) {
                        breach = 1;
                        break;
                    }
                    l->incoming = p;
                    l->incomingCap = cap;
                }
                memcpy(l->incoming + l->incomingLen, buf + i, take);
                l->incomingLen += take;
                grew = 1;
            } else {
                memcpy(message + messageGot, buf + i, take);
                messageGot += take;
                if (messageGot == 8)
                    mlDeliverMessage(l, (int)le32(message), (int)le32(message + 4));
            }
            i += take;
            left -= take;
            if (left == 0)
                headerGot = 0;
        }
        if (grew)
            pthread_cond_broadcast(&l->cond);
        pthread_mutex_unlock(&l->lock);
        if (breach)
            break;
    }
    pthread_mutex_lock(&l->lock);
    if (failed || breach)
        l->eof = 1;
    if (breach)
        l->breach = 1;
    pthread_cond_broadcast(&l->cond);
    pthread_mutex_unlock(&l->lock);
    return nullptr;
}

static int startReader(MLINK l)
{
    if (pipe(l->wakePipe) < 0)
        return 0;
    fcntl(l->wakePipe[0], F_SETFD, FD_CLOEXEC);
    fcntl(l->wakePipe[1], F_SETFD, FD_CLOEXEC);
    // The reader never takes signals meant for the program's thread.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    int r = pthread_create(&l->thread, nullptr, readerMain, l);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (r != 0) {
        close(l->wakePipe[0]);
        close(l->wakePipe[1]);
        l->wakePipe[0] = l->wakePipe[1] = -1;
        return 0;
    }
    l->threadStarted = 1;
    return 1;
}

int mlTakeIncoming(MLINK l, int block)
{
    pthread_mutex_lock(&l->lock);
    if (block) {
        long long deadline = l->timeoutMs ? mlNowMs() + l->timeoutMs : 0;
        while (!l->incomingLen && !l->eof) {
            if (deadline) {
                long long now = mlNowMs();
                if (now >= deadline)
                    break;
                long long wait = deadline - now;
                struct timespec ts;
                clock_gettime(CLOCK_REALTIME, &ts);
                ts.tv_sec += wait / 1000;
                ts.tv_nsec += (wait % 1000) * 1000000;
                if (ts.tv_nsec >= 1000000000) {
                    ts.tv_sec++;
                    ts.tv_nsec -= 1000000000;
                }
                pthread_cond_timedwait(&l->cond, &l->lock, &ts);
            } else {
                pthread_cond_wait(&l->cond, &l->lock);
            }
        }
    }
    int moved = 0;
    if (l->incomingLen) {
        size_t unread = l->rlen - l->rpos;
        if (l->rpos && unread)
            memmove(l->rbuf, l->rbuf + l->rpos, unread);
        l->rpos = 0;
        l->rlen = unread;
        if (unread + l->incomingLen > l->rcap) {
            size_t cap = l->rcap ? l->rcap : 65536;
            while (cap < unread + l->incomingLen)
                cap *= 2;
            unsigned char *p = (unsigned char *)realloc(l->rbuf, cap);
            if (!p) {
                pthread_mutex_unlock(&l->lock);
                mlMarkDead(l, MLEMEM);
                return 0;
            }
            l->rbuf = p;
            l->rcap = cap;
        }
        memcpy(l->rbuf + l->rlen, l->incoming, l->incomingLen);
        l->rlen += l->incomingLen;
        l->incomingLen = 0;
        if (l->incomingCap > (4u << 20)) {
            free(l->incoming);
            l->incoming = nullptr;
            l->incomingCap = 0;
        }
        pthread_cond_broadcast(&l->cond);
        moved = 1;
    }
    if (!moved && l->eof && !l->dead) {
        // Everything received has been taken: from now on the link is dead.
        l->dead = 1;
    }
    int breach = l->breach;
    pthread_mutex_unlock(&l->lock);
    if (breach && !moved)
        l->error = l->error ? l->error : MLEPROTOCOL;
    return moved;
}

// ---------------------------------------------------------------- writing frames

static int writeAll(MLINK l, const unsigned char *p, size_t n)
{
    while (n) {
        ssize_t w = l->isSocket ? send(l->outFd, p, n, MSG_NOSIGNAL) : write(l->outFd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        p += w;
        n -= (size_t)w;
    }
    return 1;
}

int mlWriteFrame(MLINK l, int kind, const unsigned char *payload, size_t length)
{
    if (!mlEnsureConnected(l, 1))
        return 0;
    unsigned char header[ML_FRAME_HEADER] = {(unsigned char)kind, (unsigned char)length,
                                             (unsigned char)(length >> 8), (unsigned char)(length >> 16),
                                             (unsigned char)(length >> 24)};
    pthread_mutex_lock(&l->writeLock);
    int ok = writeAll(l, header, sizeof header) && writeAll(l, payload, length);
    pthread_mutex_unlock(&l->writeLock);
    if (!ok)
        mlMarkDead(l, MLEDEAD);
    return ok;
}

int MLFlush(MLINK l)
{
    if (!l)
        return 0;
    if (l->error)
        return 0;
    size_t done = 0;
    while (done < l->outLen) {
        size_t n = l->outLen - done;
        if (n > ML_MAX_FRAME)
            n = ML_MAX_FRAME;
        if (!mlWriteFrame(l, ML_FRAME_DATA, l->out + done, n))
            return 0;
        done += n;
    }
    l->outLen = 0;
    return 1;
}

int MLPutMessage(MLINK l, int message)
{
    if (!l || l->dead)
        return 0;
    unsigned char payload[8];
    uint32_t code = (uint32_t)message;
    for (int i = 0; i < 4; i++) {
        payload[i] = (unsigned char)(code >> (8 * i));
        payload[4 + i] = 0;
    }
    return mlWriteFrame(l, ML_FRAME_MESSAGE, payload, sizeof payload);
}

// ---------------------------------------------------------------- readiness

int MLReady(MLINK l)
{
    if (!l)
        return 0;
    if (l->error || l->dead)
        return 1;
    if (!mlEnsureConnected(l, 0))
        return l->error != 0;
    if (l->rpos >= l->rlen)
        mlTakeIncoming(l, 0);
    // An end-of-packet mark between packets is nothing to read.
    while (l->depth == 0 && !l->realsLeft && l->rpos < l->rlen && l->rbuf[l->rpos] == ML_TAG_END) {
        l->rpos++;
        if (l->rpos >= l->rlen)
            mlTakeIncoming(l, 0);
    }
    if (l->rpos < l->rlen)
        return 1;
    pthread_mutex_lock(&l->lock);
    int ended = l->eof && !l->incomingLen;
    pthread_mutex_unlock(&l->lock);
    return ended;
}

// ---------------------------------------------------------------- opening

static MLINK newLink(MLENV env)
{
    MLinkRec *l = (MLinkRec *)calloc(1, sizeof(MLinkRec));
    if (!l)
        return nullptr;
    new (&l->handler) std::atomic<MLHandlerRec *>(nullptr);
    new (&l->pendingMessages) std::atomic<unsigned>(0);
    l->env = env;
    l->inFd = l->outFd = l->listenFd = -1;
    l->wakePipe[0] = l->wakePipe[1] = -1;
    l->child = -1;
    pthread_mutex_init(&l->lock, nullptr);
    pthread_cond_init(&l->cond, nullptr);
    pthread_mutex_init(&l->writeLock, nullptr);
    l->next = env->links;
    env->links = l;
    return l;
}

static void freeLink(MLINK l)
{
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
    free(l->socketPath);
    free(l);
}

void MLClose(MLINK l)
{
    if (!l)
        return;
    if (l->connected && !l->dead && !l->error)
        MLFlush(l);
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
    if (l->outFd >= 0 && l->outFd != l->inFd)
        close(l->outFd);
    if (l->listenFd >= 0)
        close(l->listenFd);
    if (l->socketPath)
        unlink(l->socketPath);
    keepSocketOnSignal(l);
    freeLink(l);
}

static int startConnected(MLINK l)
{
    l->connected = 1;
    if (!startReader(l)) {
        mlMarkDead(l, MLEMEM);
        return 0;
    }
    return 1;
}

// Same user on the other end of a Unix socket.
static int peerIsUs(int fd)
{
    struct ucred cred;
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) < 0)
        return 0;
    return cred.uid == geteuid();
}

// Owner of the TCP connection from local port `localPort` to `remotePort`
// on the loopback interface, from the kernel's table; -1 when not found.
static long tcpOwner(unsigned localPort, unsigned remotePort)
{
    FILE *f = fopen("/proc/net/tcp", "r");
    if (!f)
        return -1;
    char line[512];
    long uid = -1;
    if (!fgets(line, sizeof line, f)) {
        fclose(f);
        return -1;
    }
    while (fgets(line, sizeof line, f)) {
        unsigned la, lp, ra, rp, st;
        long u;
        if (sscanf(line, " %*d: %x:%x %x:%x %x %*x:%*x %*x:%*x %*x %ld", &la, &lp, &ra, &rp, &st, &u) == 6 &&
            lp == localPort && rp == remotePort) {
            uid = u;
            break;
        }
    }
    fclose(f);
    return uid;
}

// Whoever is at the other end of a loopback TCP connection runs as us: the
// peer's own socket is the entry whose local port is our remote port.
static int tcpPeerIsUs(int fd)
{
    struct sockaddr_in self, peer;
    socklen_t n1 = sizeof self, n2 = sizeof peer;
    if (getsockname(fd, (struct sockaddr *)&self, &n1) < 0 || getpeername(fd, (struct sockaddr *)&peer, &n2) < 0)
        return 0;
    long uid = tcpOwner(ntohs(peer.sin_port), ntohs(self.sin_port));
    return uid >= 0 && (uid_t)uid == geteuid();
}

int mlEnsureConnected(MLINK l, int block)
{
    if (l->connected)
        return 1;
    if (l->listenFd < 0) {
        mlMarkDead(l, MLECONNECT);
        return 0;
    }
    // A connection from another user is refused and the listener goes on
    // waiting for its own peer: a stranger cannot take the link's place.
    int fd;
    for (;;) {
        struct pollfd p = {l->listenFd, POLLIN, 0};
        int r = poll(&p, 1, block ? -1 : 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0)
            return 0;
        if (r < 0) {
            mlMarkDead(l, MLECONNECT);
            return 0;
        }
        fd = accept4(l->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // The caller was gone before it was taken, or a signal came.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
                continue;
            mlMarkDead(l, MLECONNECT);
            return 0;
        }
        if (l->isSocket == 1 ? peerIsUs(fd) : tcpPeerIsUs(fd))
            break;
        close(fd);
    }
    // One peer per listener: the name is gone once it is taken.
    close(l->listenFd);
    l->listenFd = -1;
    if (l->socketPath) {
        unlink(l->socketPath);
        free(l->socketPath);
        l->socketPath = nullptr;
    }
    keepSocketOnSignal(l);
    if (l->isSocket == 2) {
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    l->inFd = l->outFd = fd;
    return startConnected(l);
}

int MLActivate(MLINK l)
{
    if (!l)
        return 0;
    if (l->error)
        return 0;
    return mlEnsureConnected(l, 1);
}

int MLConnect(MLINK l)
{
    return MLActivate(l);
}

static int validWord(const char *name)
{
    size_t n = strlen(name);
    if (n == 0 || n > 64 || name[0] == '.')
        return 0;
    for (size_t i = 0; i < n; i++) {
        char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == '-'))
            return 0;
    }
    return 1;
}

// A directory of ours that nobody else can enter (and not a symbolic link).
static int privateDirectory(const char *dir, int create)
{
    struct stat st;
    if (lstat(dir, &st) < 0) {
        if (!create || errno != ENOENT || mkdir(dir, 0700) < 0)
            return 0;
        if (lstat(dir, &st) < 0)
            return 0;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// The socket path of a Unix link name; 0 when the name is not acceptable.
static int unixPath(const char *name, char *path, size_t size)
{
    if (strchr(name, '/')) {
        if (strlen(name) >= size)
            return 0;
        char dir[sizeof(((struct sockaddr_un *)0)->sun_path)];
        snprintf(dir, sizeof dir, "%s", name);
        char *slash = strrchr(dir, '/');
        if (slash == dir)
            slash[1] = 0;
        else
            *slash = 0;
        if (!validWord(strrchr(name, '/') + 1) || !privateDirectory(dir, 0))
            return 0;
        snprintf(path, size, "%s", name);
        return 1;
    }
    if (!validWord(name))
        return 0;
    char dir[256];
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && strlen(runtime) < 160 && privateDirectory(runtime, 0))
        snprintf(dir, sizeof dir, "%s/quorvex", runtime);
    else
        snprintf(dir, sizeof dir, "/tmp/quorvex-%u", (unsigned)geteuid());
    if (!privateDirectory(dir, 1))
        return 0;
    if ((size_t)snprintf(path, size, "%s/%s", dir, name) >= size)
        return 0;
    return 1;
}

// TCP port of a link name, or -1 when the name is no port; -2 when it names
// a host other than the loopback.
static int tcpPort(const char *name)
{
    char *end;
    long port = strtol(name, &end, 10);
    if (end == name || port < 0 || port > 65535)
        return -1;
    if (*end == '@') {
        if (strcmp(end + 1, "localhost") != 0 && strcmp(end + 1, "127.0.0.1") != 0)
            return -2;
    } else if (*end) {
        return -1;
    }
    return (int)port;
}

static int openListener(MLINK l, const char *name, int tcp, int *err)
{
    char created[128];
    static int counter;
    if (!name) {
        if (tcp) {
            name = "0";
        } else {
            snprintf(created, sizeof created, "qx%ld-%d", (long)getpid(), ++counter);
            name = created;
        }
    }
    int port = tcp ? tcpPort(name) : -1;
    if (tcp && port < 0) {
        *err = MLEBADNAME;
        return 0;
    }
    if (port >= 0) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            *err = MLECONNECT;
            return 0;
        }
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        struct sockaddr_in a;
        memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t alen = sizeof a;
        if (bind(fd, (struct sockaddr *)&a, sizeof a) < 0 || listen(fd, 1) < 0 ||
            getsockname(fd, (struct sockaddr *)&a, &alen) < 0) {
            close(fd);
            *err = MLECONNECT;
            return 0;
        }
        if (port == 0) {
            fprintf(stderr, "Link created on: %u@127.0.0.1\n", ntohs(a.sin_port));
            fflush(stderr);
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        l->listenFd = fd;
        l->isSocket = 2;
        return 1;
    }
    struct sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    if (!unixPath(name, a.sun_path, sizeof a.sun_path)) {
        *err = MLEBADNAME;
        return 0;
    }
    struct stat st;
    if (lstat(a.sun_path, &st) == 0) {
        // A socket left by an earlier run of ours may go; anything else stays.
        if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
            *err = MLEBADNAME;
            return 0;
        }
        unlink(a.sun_path);
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *err = MLECONNECT;
        return 0;
    }
    if (bind(fd, (struct sockaddr *)&a, sizeof a) < 0) {
        close(fd);
        *err = MLECONNECT;
        return 0;
    }
    chmod(a.sun_path, 0600);
    if (listen(fd, 1) < 0) {
        close(fd);
        unlink(a.sun_path);
        *err = MLECONNECT;
        return 0;
    }
    if (name == created) {
        fprintf(stderr, "Link created on: %s\n", created);
        fflush(stderr);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    l->listenFd = fd;
    l->isSocket = 1;
    l->socketPath = strdup(a.sun_path);
    if (!l->socketPath) {
        close(fd);
        l->listenFd = -1;
        unlink(a.sun_path);
        *err = MLEMEM;
        return 0;
    }
    removeSocketOnSignal(l);
    return 1;
}

static int openConnector(MLINK l, const char *name, int tcp, int *err)
{
    if (!name) {
        *err = MLEBADNAME;
        return 0;
    }
    int port = tcpPort(name);
    if (port == -2 || (tcp && port < 0) || port == 0) {
        *err = MLEBADNAME;
        return 0;
    }
    struct sockaddr_storage storage;
    memset(&storage, 0, sizeof storage);
    socklen_t alen;
    int family;
    if (port > 0) {
        struct sockaddr_in *a = (struct sockaddr_in *)&storage;
        a->sin_family = AF_INET;
        a->sin_port = htons((uint16_t)port);
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        alen = sizeof *a;
        family = AF_INET;
    } else {
        struct sockaddr_un *a = (struct sockaddr_un *)&storage;
        a->sun_family = AF_UNIX;
        if (!unixPath(name, a->sun_path, sizeof a->sun_path)) {
            *err = MLEBADNAME;
            return 0;
        }
        alen = sizeof *a;
        family = AF_UNIX;
    }
    // The listener may not be there yet: keep trying for a while.
    long long until = mlNowMs() + 10000;
    for (;;) {
        int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            *err = MLECONNECT;
            return 0;
        }
        if (connect(fd, (struct sockaddr *)&storage, alen) == 0) {
            int ours = family == AF_UNIX ? peerIsUs(fd) : tcpPeerIsUs(fd);
            if (!ours) {
                close(fd);
                *err = MLECONNECT;
                return 0;
            }
            if (family == AF_INET) {
                int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            }
            l->inFd = l->outFd = fd;
            l->isSocket = family == AF_UNIX ? 1 : 2;
            return startConnected(l) ? 1 : (*err = MLEMEM, 0);
        }
        int e = errno;
        close(fd);
        if ((e != ENOENT && e != ECONNREFUSED && e != EAGAIN) || mlNowMs() >= until) {
            *err = MLECONNECT;
            return 0;
        }
        usleep(50000);
    }
}

// Standard input and output become the link; the program's own standard
// input and output then lead to /dev/null so that a stray print cannot
// corrupt the link.
static int openPipes(MLINK l, int *err)
{
    fflush(stdout);
    int in = fcntl(0, F_DUPFD_CLOEXEC, 3);
    int out = fcntl(1, F_DUPFD_CLOEXEC, 3);
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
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
    dup2(null, 0);
    dup2(null, 1);
    close(null);
    l->inFd = in;
    l->outFd = out;
    l->isPipe = 1;
    installSignals(l);
    if (!startConnected(l)) {
        *err = MLEMEM;
        return 0;
    }
    return 1;
}

MLINK mlLaunch(MLENV env, char *const argv[], pid_t *pid, int *errp)
{
    int dummy;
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
        ssize_t w = write(status[1], &e, sizeof e);
        (void)w;
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    close(status[1]);
    int execErr = 0;
    ssize_t got = child > 0 ? read(status[0], &execErr, sizeof execErr) : -1;
    close(status[0]);
    if (child < 0 || got > 0) {
        close(toChild[1]);
        close(fromChild[0]);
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
    if (!startConnected(l)) {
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
    char *words[66];
    int n = 0;
    for (char *w = strtok(copy, " \t"); w && n < 64; w = strtok(nullptr, " \t"))
        words[n++] = w;
    if (n == 0 || n >= 64) {
        free(copy);
        *err = MLEBADNAME;
        return 0;
    }
    words[n++] = (char *)"-mathlink";
    words[n] = nullptr;
    *result = mlLaunch(env, words, nullptr, err);
    free(copy);
    return *result != nullptr;
}

static const char *nextValue(char **arg, char **argend)
{
    return arg + 1 < argend ? arg[1] : nullptr;
}

MLINK MLOpenArgv(MLENV env, char **argv, char **argend, int *errp)
{
    int dummy;
    int *err = errp ? errp : &dummy;
    *err = MLEOK;
    if (!env) {
        *err = MLEINIT;
        return nullptr;
    }
    const char *name = nullptr, *modeText = nullptr, *protocol = nullptr;
    int mode = MODE_NONE, mathlink = 0, any = 0;
    for (char **a = argv; a && a < argend && *a; a++) {
        if (strcmp(*a, "-mathlink") == 0) {
            mathlink = any = 1;
        } else if (strcmp(*a, "-linkcreate") == 0) {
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
                *err = MLEBADOPTION;
                return nullptr;
            }
            if ((*a)[5] == 'n' && !name)
                name = v;
            else if ((*a)[5] == 'm' && !modeText)
                modeText = v;
            else if ((*a)[5] == 'p' && !protocol)
                protocol = v;
            any = 1;
            a++;
        }
    }
    if (!any) {
        *err = MLEBADOPTION;
        return nullptr;
    }
    if (modeText) {
        int m = strcasecmp(modeText, "listen") == 0 || strcasecmp(modeText, "create") == 0 ? MODE_LISTEN
              : strcasecmp(modeText, "connect") == 0 ? MODE_CONNECT
              : strcasecmp(modeText, "launch") == 0 ? MODE_LAUNCH
              : -1;
        if (m < 0) {
            *err = MLEBADOPTION;
            return nullptr;
        }
        mode = m;
    }
    int tcp = 0;
    if (protocol) {
        if (strcasecmp(protocol, "pipes") == 0) {
            if (mode == MODE_NONE)
                mode = MODE_PIPES;
        } else if (strcasecmp(protocol, "tcpip") == 0 || strcasecmp(protocol, "tcp") == 0) {
            tcp = 1;
        } else if (strcasecmp(protocol, "unix") != 0 && strcasecmp(protocol, "local") != 0) {
            *err = MLEBADOPTION;
            return nullptr;
        }
    }
    if (mode == MODE_NONE)
        mode = name ? MODE_CONNECT : MODE_PIPES;
    char typed[128];
    if (mode == MODE_PIPES && mathlink && !name && !protocol && isatty(0)) {
        // Started by hand: ask for the name of a link to create.
        fprintf(stderr, "Create link: ");
        fflush(stderr);
        if (!fgets(typed, sizeof typed, stdin)) {
            *err = MLEBADNAME;
            return nullptr;
        }
        typed[strcspn(typed, "\r\n")] = 0;
        name = typed;
        mode = MODE_LISTEN;
    }
    if (mode == MODE_LAUNCH) {
        MLINK l = nullptr;
        return launchName(env, name, &l, err) ? l : nullptr;
    }
    MLINK l = newLink(env);
    if (!l) {
        *err = MLEMEM;
        return nullptr;
    }
    int ok = mode == MODE_PIPES ? openPipes(l, err)
           : mode == MODE_LISTEN ? openListener(l, name, tcp, err)
           : openConnector(l, name, tcp, err);
    if (!ok) {
        if (!*err)
            *err = MLECONNECT;
        MLClose(l);
        return nullptr;
    }
    return l;
}

MLINK MLOpenString(MLENV env, const char *options, int *errp)
{
    if (!options) {
        if (errp)
            *errp = MLEBADOPTION;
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
    for (char *w = strtok(copy, " \t"); w && n < 63; w = strtok(nullptr, " \t"))
        words[n++] = w;
    words[n] = nullptr;
    MLINK l = MLOpenArgv(env, words, words + n, errp);
    free(copy);
    return l;
}

void mlSetTimeout(MLINK l, int milliseconds)
{
    l->timeoutMs = milliseconds > 0 ? milliseconds : 0;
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
    l->isSocket = fstat(outFd, &st) == 0 && S_ISSOCK(st.st_mode) ? 1 : 0;
    if (!l->isSocket)
        signal(SIGPIPE, SIG_IGN);
    l->inFd = inFd;
    l->outFd = outFd;
    if (!startConnected(l)) {
        MLClose(l);
        *err = MLEMEM;
        return nullptr;
    }
    return l;
}
