// The kernel peer of the tests (see qxpeer.h).
#include "tests/qxpeer.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Any one of these options means the caller already set up the link, so qxPeerLaunch leaves out
// its own "-mathlink".
static const char *const linkOptions[] = {"-mathlink", "-linkname", "-linkmode", "-linkcreate",
                                          "-linkprotocol"};

// The buffer is sized for a format with one "%s": the two characters of the directive leave room
// for the terminating zero. It returns null when malloc fails, and the caller frees the result.
static char *format(const char *fmt, const char *a)
{
    size_t n = strlen(fmt) + strlen(a) + 1;
    char *s = static_cast<char *>(malloc(n));
    if (s)
        snprintf(s, n, fmt, a);
    return s;
}

QxPeer *qxPeerLaunch(char *const argv[])
{
    if (!argv || !argv[0])
        return nullptr;
    int n = 0, hasLink = 0;
    for (; argv[n]; n++)
        for (const char *o : linkOptions)
            if (strcmp(argv[n], o) == 0)
                hasLink = 1;
    // The array holds n copied entries, one slot for an added "-mathlink", and a last slot that
    // calloc leaves null as the terminator. For example, {"prog", null} gives n = 1 and becomes
    // {"prog", "-mathlink", null}.
    char **args = static_cast<char **>(calloc(static_cast<size_t>(n) + 2, sizeof(char *)));
    if (!args)
        return nullptr;
    for (int i = 0; i < n; i++)
        args[i] = argv[i];
    if (!hasLink)
        args[n++] = const_cast<char *>("-mathlink");
    // calloc zeroes the peer, so every count, capacity, pointer and the exited flag start at zero.
    // noteOrder, addDefinition and addGroup rely on a capacity of 0 to pick their first size of
    // 64.
    QxPeer *peer = static_cast<QxPeer *>(calloc(1, sizeof(QxPeer)));
    if (peer)
        peer->env = MLInitialize(nullptr);
    if (!peer || !peer->env) {
        free(args);
        free(peer);
        return nullptr;
    }
    int err;
    peer->link = mlLaunch(peer->env, args, &peer->pid, &err);
    free(args);
    if (!peer->link) {
        MLDeinitialize(peer->env);
        free(peer);
        return nullptr;
    }
    return peer;
}

static void noteOrder(QxPeer *peer, char c)
{
    // The check needs room for the new letter and the terminating zero. If realloc fails, the
    // letter is left out, and the string stays terminated.
    if (peer->orderLen + 2 > peer->orderCap) {
        int cap = peer->orderCap ? peer->orderCap * 2 : 64;
        char *p = static_cast<char *>(realloc(peer->order, static_cast<size_t>(cap)));
        if (!p)
            return;
        peer->order = p;
        peer->orderCap = cap;
    }
    peer->order[peer->orderLen++] = c;
    peer->order[peer->orderLen] = 0;
}

static int addDefinition(QxPeer *peer, const MLExpr *e)
{
    // Only DefineExternal[string, string, integer] is accepted, which is the shape qxmlecho's
    // install sends. Anything else returns 0, and that makes qxPeerInstall fail.
    if (e->nargs != 3 || e->args[0]->type != MLTKSTR || e->args[1]->type != MLTKSTR ||
        e->args[2]->type != MLTKINT)
        return 0;
    if (peer->defCount == peer->defCap) {
        int cap = peer->defCap ? peer->defCap * 2 : 64;
        QxDefinition *p = static_cast<QxDefinition *>(
            realloc(peer->defs, static_cast<size_t>(cap) * sizeof(QxDefinition)));
        if (!p)
            return 0;
        peer->defs = p;
        peer->defCap = cap;
    }
    QxDefinition *d = &peer->defs[peer->defCount];
    d->pattern = strdup(e->args[0]->text);
    d->argNames = strdup(e->args[1]->text);
    // The head is the text before the first '[' with trailing blanks cut. "Nap[ms_Integer]" gives
    // "Nap", "Flags []" gives "Flags", and a pattern with no bracket is used whole.
    const char *bracket = strchr(d->pattern, '[');
    size_t n = bracket ? static_cast<size_t>(bracket - d->pattern) : strlen(d->pattern);
    while (n && d->pattern[n - 1] == ' ')
        n--;
    d->head = strndup(d->pattern, n);
    d->index = e->args[2]->integer;
    peer->defCount++;
    noteOrder(peer, 'D');
    return 1;
}

static int addGroup(QxPeer *peer, const MLExpr *e)
{
    if (peer->groupCount == peer->groupCap) {
        int cap = peer->groupCap ? peer->groupCap * 2 : 64;
        char **p =
            static_cast<char **>(realloc(peer->groups, static_cast<size_t>(cap) * sizeof(char *)));
        if (!p)
            return 0;
        peer->groups = p;
        peer->groupCap = cap;
    }
    // The package string is copied by its recorded length rather than up to a zero byte.
    peer->groups[peer->groupCount++] = strndup(e->text, static_cast<size_t>(e->length));
    noteOrder(peer, 'G');
    return 1;
}

int qxPeerInstall(QxPeer *peer, int timeoutMs, char **error)
{
    if (error)
        *error = nullptr;
    if (!peer->link) {
        if (error)
            *error = strdup("the link is closed");
        return 0;
    }
    // The timeout applies only while the installation is read. Every return below sets it back to
    // 0.
    mlSetTimeout(peer->link, timeoutMs);
    for (;;) {
        MLExpr *e = mlReadExpr(peer->link);
        if (!e) {
            if (error)
                *error = format("the link failed during the installation: %s",
                                MLErrorMessage(peer->link));
            mlSetTimeout(peer->link, 0);
            return 0;
        }
        int ok;
        if (e->type == MLTKSYM && strcmp(e->text, "End") == 0) {
            noteOrder(peer, 'E');
            mlExprFree(e);
            peer->installed = 1;
            mlSetTimeout(peer->link, 0);
            return 1;
        } else if (mlExprIsHead(e, "DefineExternal")) {
            ok = addDefinition(peer, e);
        } else if (e->type == MLTKSTR) {
            ok = addGroup(peer, e);
        } else {
            ok = 0;
        }
        if (!ok) {
            char *text = mlPrintExpr(e);
            if (error)
                *error = format("unexpected in the installation: %s", text ? text : "?");
            free(text);
            mlExprFree(e);
            mlSetTimeout(peer->link, 0);
            return 0;
        }
        mlExprFree(e);
    }
}

const QxDefinition *qxPeerDefinition(const QxPeer *peer, const char *head)
{
    // The search is linear and the first match wins, so a head defined twice resolves to its
    // earlier definition.
    for (int i = 0; i < peer->defCount; i++)
        if (strcmp(peer->defs[i].head, head) == 0)
            return &peer->defs[i];
    return nullptr;
}

MLExpr *qxPeerPacketFor(const QxPeer *peer, const char *line, char **error)
{
    char *why = nullptr;
    MLExpr *e = mlParseExpr(line, &why);
    if (!e) {
        if (error)
            *error = why;
        else
            free(why);
        return nullptr;
    }
    // A function whose head names a packet kind goes out exactly as it was written.
    if (e->type == MLTKFUNC && mlPacketKind(e->text) != ILLEGALPKT)
        return e;
    // Both branches take e->text. Numbers, strings and other atoms have no head, so the error
    // message quotes the whole line instead.
    const char *head = e->type == MLTKFUNC ? e->text : e->type == MLTKSYM ? e->text : nullptr;
    const QxDefinition *d = head ? qxPeerDefinition(peer, head) : nullptr;
    if (!d) {
        if (error)
            *error = format("no installed function %s", head ? head : line);
        mlExprFree(e);
        return nullptr;
    }
    // For example, "Nap[5]" with Nap at index 2 becomes CallPacket[2, List[5]], and a bare symbol
    // "Flags" becomes CallPacket[1, List[]].
    MLExpr *call = mlExprFunction("CallPacket", 2);
    MLExpr *args = mlExprFunction("List", 0);
    MLExpr *index = mlExprInteger(d->index);
    if (!call || !args || !index) {
        mlExprFree(call);
        mlExprFree(args);
        mlExprFree(index);
        mlExprFree(e);
        if (error)
            *error = strdup("out of memory");
        return nullptr;
    }
    // The arguments move over to the List.
    if (e->type == MLTKFUNC) {
        // The args pointer and count of e are cleared before e is freed, so the argument
        // expressions belong to the new List alone.
        args->args = e->args;
        args->nargs = e->nargs;
        e->args = nullptr;
        e->nargs = 0;
    }
    mlExprFree(e);
    call->args[0] = index;
    call->args[1] = args;
    return call;
}

int qxPeerSend(QxPeer *peer, const MLExpr *packet)
{
    if (!peer->link)
        return 0;
    return mlPutExpr(peer->link, packet) && MLEndPacket(peer->link);
}

char *qxPeerAnswer(QxPeer *peer, int timeoutMs)
{
    if (!peer->link)
        return strdup(":closed");
    MLINK l = peer->link;
    mlSetTimeout(l, timeoutMs);
    char *text = nullptr;
    size_t len = 0;
    for (;;) {
        // Expressions are read one at a time until the end of the packet. Each one is printed and
        // joined to the text with line feeds between them.
        int next = mlPeekNext(l);
        if (next == ML_NEXT_END) {
            mlGetEnd(l);
            break;
        }
        MLExpr *e = next == MLTKERROR ? nullptr : mlReadExpr(l);
        if (!e) {
            // The kind of failure is taken before the timeout is reset. Only a timeout error is
            // cleared, so the link stays usable after a slow answer, while other errors remain.
            const char *what = MLError(l) == ML_ETIMEOUT ? ":timeout" : ":closed";
            free(text);
            mlSetTimeout(l, 0);
            if (MLError(l) == ML_ETIMEOUT)
                MLClearError(l);
            return strdup(what);
        }
        char *line = mlPrintExpr(e);
        mlExprFree(e);
        if (!line)
            continue;
        size_t n = strlen(line);
        // The buffer grows by the line, a line feed and a zero. If realloc fails, that line is
        // skipped and the text gathered so far is kept.
        char *grown = static_cast<char *>(realloc(text, len + n + 2));
        if (grown) {
            text = grown;
            if (len)
                text[len++] = '\n';
            memcpy(text + len, line, n + 1);
            len += n;
        }
        free(line);
    }
    mlSetTimeout(l, 0);
    return text ? text : strdup(":empty");
}

char *qxPeerCall(QxPeer *peer, const char *line, int timeoutMs)
{
    char *why = nullptr;
    MLExpr *packet = qxPeerPacketFor(peer, line, &why);
    if (!packet) {
        char *text = format(":error %s", why ? why : "?");
        free(why);
        return text;
    }
    int sent = qxPeerSend(peer, packet);
    // The packet is freed whether or not it was sent.
    mlExprFree(packet);
    if (!sent)
        return strdup(":closed");
    return qxPeerAnswer(peer, timeoutMs);
}

int qxPeerMessage(QxPeer *peer, int code)
{
    return peer->link ? MLPutMessage(peer->link, code) : 0;
}

int qxPeerSignal(QxPeer *peer, int signo)
{
    // Requiring pid > 0 keeps kill away from 0 and negative pids, which address process groups.
    // The exited check stops a signal once the child has been reaped.
    return !peer->exited && peer->pid > 0 && kill(peer->pid, signo) == 0;
}

void qxPeerCloseLink(QxPeer *peer)
{
    if (peer->link) {
        MLClose(peer->link);
        peer->link = nullptr;
    }
}

int qxPeerWait(QxPeer *peer, int timeoutMs)
{
    if (peer->exited)
        return peer->status;
    if (peer->pid <= 0)
        return -1;
    int waited = 0, status = 0;
    // waitpid is polled with WNOHANG every 5 ms, and waited counts the milliseconds. A negative
    // timeout waits without limit, and EINTR just repeats the poll.
    for (;;) {
        pid_t r = waitpid(peer->pid, &status, WNOHANG);
        if (r == peer->pid)
            break;
        if (r < 0 && errno != EINTR)
            return -1;
        if (timeoutMs >= 0 && waited >= timeoutMs) {
            // When the time runs out, the child is killed and then reaped with a blocking wait.
            kill(peer->pid, SIGKILL);
            waitpid(peer->pid, &status, 0);
            break;
        }
        usleep(5000);
        waited += 5;
    }
    peer->exited = 1;
    // A normal exit gives its status, so exit(1) gives 1. A signal gives 128 plus its number, so
    // SIGKILL (9) gives 137.
    peer->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return peer->status;
}

void qxPeerFree(QxPeer *peer)
{
    if (!peer)
        return;
    // The link is closed before the wait, and the wait gives the program up to 5 s before it is
    // killed and reaped.
    qxPeerCloseLink(peer);
    if (!peer->exited && peer->pid > 0)
        qxPeerWait(peer, 5000);
    for (int i = 0; i < peer->defCount; i++) {
        free(peer->defs[i].pattern);
        free(peer->defs[i].argNames);
        free(peer->defs[i].head);
    }
    free(peer->defs);
    for (int i = 0; i < peer->groupCount; i++)
        free(peer->groups[i]);
    free(peer->groups);
    free(peer->order);
    MLDeinitialize(peer->env);
    free(peer);
}
