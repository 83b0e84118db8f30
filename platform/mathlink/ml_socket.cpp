// Socket links of our MathLink layer: listening for the one peer and
// taking it, connecting to a listener, the names of sockets and the check
// that the other end runs as us.
//
// Names: digits ("5001", "5001@localhost", "5001@127.0.0.1") are TCP ports on
// the loopback interface; plain words ([A-Za-z0-9._-]) are Unix sockets in
// our private directory ($XDG_RUNTIME_DIR/quorvex, else $TMPDIR/quorvex-UID
// with /tmp for an unset TMPDIR, mode 0700); a name with a slash is a socket
// path whose directory must be ours and closed to others.
// Both ends of a socket link run as the same user: a listener closes a
// connection from anyone else and goes on waiting for its own peer (for as
// long as it takes), a connector gives up on a listener of anyone else.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/mathlink/ml_internal.h"
#include "platform/shown_text.h"

// ---------------------------------------------------------------- signals while a socket waits

// A Unix-socket listener's file exists from the bind until its peer is
// taken. Should SIGTERM or SIGINT end the program meanwhile, the file goes
// first, so that no stale socket is left behind. Only signals that would end
// the program anyway are caught (their disposition is the default), and the
// handler ends it the same way. One listener at a time is covered: the
// program has one.
static char waitingSocketPath[sizeof(sockaddr_un::sun_path)];
static dev_t waitingSocketDev;
static ino_t waitingSocketIno;
static volatile sig_atomic_t waitingSocketSet;
static MLinkRec *waitingSocketLink;
static int waitCaughtTerm, waitCaughtInt;

// The file at path is the one with this device and inode.
static int sameFile(const char *path, dev_t dev, ino_t ino)
{
    struct stat st;
    return lstat(path, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

static void onSignalWhileWaiting(int signo)
{
    int saved = errno;
    // Only our own socket: the name may have gone to another listener.
    if (waitingSocketSet && sameFile(waitingSocketPath, waitingSocketDev, waitingSocketIno))
        unlink(waitingSocketPath);
    // The handler was reset to the default on entry: the signal ends the
    // program once this returns.
    raise(signo);
    errno = saved;
}

static int catchIfDefault(int signo)
{
    struct sigaction old;
    if (sigaction(signo, nullptr, &old) < 0 || (old.sa_flags & SA_SIGINFO) ||
        old.sa_handler != SIG_DFL)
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
    waitingSocketDev = l->socketDev;
    waitingSocketIno = l->socketIno;
    waitingSocketLink = l;
    waitingSocketSet = 1;
    waitCaughtTerm = waitCaughtTerm || catchIfDefault(SIGTERM);
    waitCaughtInt = waitCaughtInt || catchIfDefault(SIGINT);
}

void mlKeepSocketOnSignal(MLINK l)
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

void mlRemoveOwnSocket(MLINK l)
{
    if (!l->socketPath)
        return;
    if (sameFile(l->socketPath, l->socketDev, l->socketIno))
        unlink(l->socketPath);
    free(l->socketPath);
    l->socketPath = nullptr;
}

// ---------------------------------------------------------------- taking the peer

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
        if (sscanf(line, " %*d: %x:%x %x:%x %x %*x:%*x %*x:%*x %*x %ld", &la, &lp, &ra, &rp, &st,
                   &u) == 6 &&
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
    if (getsockname(fd, reinterpret_cast<struct sockaddr *>(&self), &n1) < 0 ||
        getpeername(fd, reinterpret_cast<struct sockaddr *>(&peer), &n2) < 0)
        return 0;
    long uid = tcpOwner(ntohs(peer.sin_port), ntohs(self.sin_port));
    return uid >= 0 && static_cast<uid_t>(uid) == geteuid();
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
    mlRemoveOwnSocket(l);
    mlKeepSocketOnSignal(l);
    if (l->isSocket == 2) {
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    l->inFd = l->outFd = fd;
    return mlStartConnected(l);
}

// ---------------------------------------------------------------- names

static int validWord(const char *name)
{
    size_t n = strlen(name);
    if (n == 0 || n > 64 || name[0] == '.')
        return 0;
    for (size_t i = 0; i < n; i++) {
        char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-'))
            return 0;
    }
    return 1;
}

// Why a link of this name cannot be opened, when the kit's error code
// (MLEBADNAME) would not tell it from a malformed name: one line on the
// standard error stream, after which the program shows the kit's text.
static void tellLinkNotOpened(const char *name, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

static void tellLinkNotOpened(const char *name, const char *format, ...)
{
    char shown[1024];
    fprintf(stderr, "Quorvex: link %s not opened: ", shownText(name, shown, sizeof shown));
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
    fflush(stderr);
}

// Why dir cannot hold our sockets (written into why), or null when it is a
// directory of ours that nobody else can enter (and not a symbolic link).
static const char *directoryProblem(const char *dir, int create, char *why, size_t size)
{
    struct stat st;
    if (lstat(dir, &st) < 0) {
        if (!create || errno != ENOENT) {
            snprintf(why, size, "%s", strerror(errno));
            return why;
        }
        if (mkdir(dir, 0700) < 0) {
            snprintf(why, size, "it cannot be made: %s", strerror(errno));
            return why;
        }
        if (lstat(dir, &st) < 0) {
            snprintf(why, size, "%s", strerror(errno));
            return why;
        }
    }
    if (S_ISLNK(st.st_mode))
        snprintf(why, size, "it is a symbolic link, not a folder");
    else if (!S_ISDIR(st.st_mode))
        snprintf(why, size, "it is not a folder");
    else if (st.st_uid != geteuid())
        snprintf(why, size, "it belongs to user %u, not to user %u",
                 static_cast<unsigned>(st.st_uid), static_cast<unsigned>(geteuid()));
    else if (st.st_mode & 077)
        snprintf(why, size, "others may use it: its mode is %04o, and a socket's folder is 0700",
                 static_cast<unsigned>(st.st_mode & 07777));
    else
        return nullptr;
    return why;
}

static int privateDirectory(const char *dir, int create)
{
    char why[160];
    return !directoryProblem(dir, create, why, sizeof why);
}

// Says why dir cannot hold the socket of the link name; 0.
static int folderUnusable(const char *name, const char *dir, const char *why)
{
    char shown[1024];
    tellLinkNotOpened(name, "the folder %s cannot be used (%s)",
                      shownText(dir, shown, sizeof shown), why);
    return 0;
}

// Says that the socket path would not fit a socket's address; 0.
static int pathTooLong(const char *name, const char *path, size_t size)
{
    char shown[1024];
    tellLinkNotOpened(name, "the socket path %s is too long (%zu bytes, a socket takes %zu)",
                      shownText(path, shown, sizeof shown), strlen(path), size - 1);
    return 0;
}

// The socket path of a Unix link name; 0 when the name is not acceptable.
// A name that is well formed but cannot be used (its folder is not ours
// alone, the path does not fit) is told of with the reason.
static int unixPath(const char *name, char *path, size_t size)
{
    char why[160];
    if (strchr(name, '/')) {
        if (!validWord(strrchr(name, '/') + 1))
            return 0;
        if (strlen(name) >= size)
            return pathTooLong(name, name, size);
        char dir[sizeof(sockaddr_un::sun_path)];
        snprintf(dir, sizeof dir, "%s", name);
        char *slash = strrchr(dir, '/');
        if (slash == dir)
            slash[1] = 0;
        else
            *slash = 0;
        if (directoryProblem(dir, 0, why, sizeof why))
            return folderUnusable(name, dir, why);
        snprintf(path, size, "%s", name);
        return 1;
    }
    if (!validWord(name))
        return 0;
    char dir[256];
    const char *runtime = getenv("XDG_RUNTIME_DIR"), *tmp = getenv("TMPDIR");
    if (!tmp || tmp[0] != '/' || strlen(tmp) >= 160)
        tmp = "/tmp";
    if (runtime && runtime[0] == '/' && strlen(runtime) < 160 && privateDirectory(runtime, 0))
        snprintf(dir, sizeof dir, "%s/quorvex", runtime);
    else
        snprintf(dir, sizeof dir, "%s/quorvex-%u", tmp, static_cast<unsigned>(geteuid()));
    // Measured before the folder is made: one that cannot serve is not left behind.
    char whole[sizeof dir + 80];
    snprintf(whole, sizeof whole, "%s/%s", dir, name);
    if (strlen(whole) >= size)
        return pathTooLong(name, whole, size);
    if (directoryProblem(dir, 1, why, sizeof why))
        return folderUnusable(name, dir, why);
    snprintf(path, size, "%s", whole);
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
    return static_cast<int>(port);
}

// ---------------------------------------------------------------- listening and connecting

// Whether a listening Unix socket is bound to the file with this device and
// inode, asked of the kernel's socket diagnostics: 1 yes, 0 no, -1 when the
// kernel cannot tell.
static int listenerOnFileByDiag(dev_t dev, ino_t ino)
{
    int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return -1;
    struct {
        struct nlmsghdr header;
        struct unix_diag_req request;
    } ask;
    memset(&ask, 0, sizeof ask);
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = AF_UNIX;
    ask.request.udiag_states = 1u << 10;  // listening (TCP_LISTEN)
    ask.request.udiag_show = UDIAG_SHOW_VFS;
    if (send(fd, &ask, sizeof ask, 0) != static_cast<ssize_t>(sizeof ask)) {
        close(fd);
        return -1;
    }
    static char buffer[32768];
    int found = 0;
    for (;;) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            return -1;
        }
        size_t left = static_cast<size_t>(n);
        for (char *at = buffer; left >= sizeof(struct nlmsghdr);) {
            struct nlmsghdr *h = reinterpret_cast<struct nlmsghdr *>(at);
            if (h->nlmsg_len < sizeof *h || h->nlmsg_len > left)
                break;
            size_t step = NLMSG_ALIGN(h->nlmsg_len);
            at += step < left ? step : left;
            left -= step < left ? step : left;
            if (h->nlmsg_type == NLMSG_DONE) {
                close(fd);
                return found;
            }
            if (h->nlmsg_type == NLMSG_ERROR) {
                close(fd);
                return -1;
            }
            if (h->nlmsg_len < NLMSG_LENGTH(sizeof(struct unix_diag_msg)))
                continue;
            const struct unix_diag_msg *m =
                static_cast<const struct unix_diag_msg *>(NLMSG_DATA(h));
            int attrLeft = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof *m));
            for (const struct rtattr *a = reinterpret_cast<const struct rtattr *>(m + 1);
                 RTA_OK(a, attrLeft); a = RTA_NEXT(a, attrLeft)) {
                if (a->rta_type != UNIX_DIAG_VFS)
                    continue;
                const struct unix_diag_vfs *v =
                    static_cast<const struct unix_diag_vfs *>(RTA_DATA(a));
                // The kernel's own device number (major above bit 20) and
                // the inode's low 32 bits.
                if (v->udiag_vfs_ino == static_cast<uint32_t>(ino) &&
                    v->udiag_vfs_dev >> 20 == major(dev) &&
                    (v->udiag_vfs_dev & 0xfffff) == minor(dev))
                    found = 1;
            }
        }
    }
}

// The same from /proc/net/unix, by the path the socket was bound to: 1, 0,
// or -1 when it cannot be read.
static int listenerOnPathByProc(const char *path)
{
    FILE *f = fopen("/proc/net/unix", "re");
    if (!f)
        return -1;
    char line[512];
    int found = 0;
    size_t want = strlen(path);
    while (!found && fgets(line, sizeof line, f)) {
        unsigned long flags;
        int at = 0;
        if (sscanf(line, "%*s %*s %*s %lx %*s %*s %*s %n", &flags, &at) < 1 || at == 0)
            continue;
        const char *bound = line + at;
        size_t n = strcspn(bound, "\n");
        found = (flags & 0x10000) && n == want && memcmp(bound, path, n) == 0;  // accepting
    }
    fclose(f);
    return found;
}

// Whether a live listener holds the socket file st describes at path. When
// nothing can tell, the file counts as held: a name is never taken from a
// listener that may be alive.
static int socketHeld(const char *path, const struct stat *st)
{
    int held = listenerOnFileByDiag(st->st_dev, st->st_ino);
    if (held < 0)
        held = listenerOnPathByProc(path);
    return held != 0;
}

// Serialises the look at an existing socket file, its removal and the new
// bind among our listeners, which all lock the socket's directory: two of
// them starting at once cannot both find the file stale and remove each
// other's. -1 when the directory cannot be opened (then nothing is locked).
static int lockSocketDirectory(const char *path)
{
    char dir[sizeof(sockaddr_un::sun_path)];
    snprintf(dir, sizeof dir, "%s", path);
    char *slash = strrchr(dir, '/');
    if (!slash)
        snprintf(dir, sizeof dir, ".");
    else if (slash == dir)
        slash[1] = 0;
    else
        *slash = 0;
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    while (flock(fd, LOCK_EX) < 0 && errno == EINTR) {
    }
    return fd;
}

// Binds and listens on the Unix socket path of the link name; its file's
// device and inode go to *st. 0 with *err set on failure.
static int bindUnixListener(const char *name, const struct sockaddr_un *a, int *fdOut,
                            struct stat *st, int *err)
{
    struct stat old;
    if (lstat(a->sun_path, &old) == 0) {
        // A socket left by an earlier run of ours may go; anything else
        // stays, and so does the socket of a listener that still waits.
        if (!S_ISSOCK(old.st_mode) || old.st_uid != geteuid()) {
            char shown[1024];
            tellLinkNotOpened(
                name, "%s is in the way (%s)", shownText(a->sun_path, shown, sizeof shown),
                S_ISSOCK(old.st_mode) ? "a socket of another user" : "it is no socket");
            *err = MLEBADNAME;
            return 0;
        }
        if (socketHeld(a->sun_path, &old)) {
            *err = MLENAMETAKEN;
            return 0;
        }
        unlink(a->sun_path);
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *err = MLECONNECT;
        return 0;
    }
    if (bind(fd, reinterpret_cast<const struct sockaddr *>(a), sizeof *a) < 0) {
        *err = errno == EADDRINUSE ? MLENAMETAKEN : MLECONNECT;
        close(fd);
        return 0;
    }
    chmod(a->sun_path, 0600);
    if (listen(fd, 1) < 0 || lstat(a->sun_path, st) < 0) {
        close(fd);
        unlink(a->sun_path);
        *err = MLECONNECT;
        return 0;
    }
    *fdOut = fd;
    return 1;
}

int mlOpenListener(MLINK l, const char *name, int tcp, int *err)
{
    char created[128];
    static int counter;
    if (!name) {
        if (tcp) {
            name = "0";
        } else {
            snprintf(created, sizeof created, "qx%ld-%d", static_cast<long>(getpid()), ++counter);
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
        if (bind(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof a) < 0 || listen(fd, 1) < 0 ||
            getsockname(fd, reinterpret_cast<struct sockaddr *>(&a), &alen) < 0) {
            *err = errno == EADDRINUSE ? MLENAMETAKEN : MLECONNECT;
            close(fd);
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
    // From the bind until the handler that removes the file is in place, a
    // SIGTERM or SIGINT waits: delivered in between, it would end the program
    // and leave the socket file behind.
    sigset_t endingSignals, before;
    sigemptyset(&endingSignals);
    sigaddset(&endingSignals, SIGTERM);
    sigaddset(&endingSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &endingSignals, &before);
    int lockFd = lockSocketDirectory(a.sun_path);
    int fd = -1;
    struct stat st;
    int bound = bindUnixListener(name, &a, &fd, &st, err);
    if (lockFd >= 0)
        close(lockFd);
    if (!bound) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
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
    l->socketDev = st.st_dev;
    l->socketIno = st.st_ino;
    if (!l->socketPath) {
        close(fd);
        l->listenFd = -1;
        unlink(a.sun_path);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        *err = MLEMEM;
        return 0;
    }
    removeSocketOnSignal(l);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return 1;
}

int mlOpenConnector(MLINK l, const char *name, int tcp, int *err)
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
        struct sockaddr_in *a = reinterpret_cast<struct sockaddr_in *>(&storage);
        a->sin_family = AF_INET;
        a->sin_port = htons((uint16_t)port);
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        alen = sizeof *a;
        family = AF_INET;
    } else {
        struct sockaddr_un *a = reinterpret_cast<struct sockaddr_un *>(&storage);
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
        if (connect(fd, reinterpret_cast<struct sockaddr *>(&storage), alen) == 0) {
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
            return mlStartConnected(l) ? 1 : (*err = MLEMEM, 0);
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
