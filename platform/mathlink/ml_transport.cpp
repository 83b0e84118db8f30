// The transport of a link of our MathLink layer: the reader thread that
// receives frames, keeps the data for the main thread and delivers messages
// at once; the writing of frames; readiness and the time limit on reads.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "platform/mathlink/ml_extra.h"
#include "platform/mathlink/ml_internal.h"

// Uses the monotonic clock, so changes to the wall clock never shorten or stretch the read
// deadlines that mlTakeIncoming builds from this value.
long long mlNowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// ---------------------------------------------------------------- reader thread

static uint32_t le32(const unsigned char *p)
{
    // Builds a 32-bit value from four little-endian bytes; for example, bytes 2c 01 00 00 give
    // 300.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Parses frames as a state machine whose header, message and remaining-length state outlives each
// read, because a frame may straddle chunk boundaries. Data payloads go to the shared incoming
// buffer, and messages are delivered as soon as their 8 bytes are complete.
static void *readerMain(void *arg)
{
    MLinkRec *l = static_cast<MLinkRec *>(arg);
    unsigned char buf[65536];
    unsigned char header[ML_FRAME_HEADER];
    size_t headerGot = 0;
    unsigned char message[8];
    size_t messageGot = 0;
    int kind = 0;
    size_t left = 0;  // payload bytes of the current frame still to come
    int failed = 0, breach = 0;

    for (;;) {
        pthread_mutex_lock(&l->lock);
        // Back-pressure: the thread stops reading while the backlog is at or above
        // ML_INCOMING_HIGH. mlTakeIncoming wakes it after draining, or it wakes when closing is
        // set.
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
        // Waits with no time limit. A byte on the wake pipe is the only way to stop it short of
        // input or an error.
        int r = poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            failed = 1;
            break;
        }
        // Any event on the wake pipe ends the thread, even if input is also pending. Ending this
        // way leaves eof unset.
        if (fds[1].revents)
            break;
        ssize_t n = read(l->inFd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            failed = 1;
            break;
        }
        // End of stream counts as a failure, so eof is set below.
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
        while (i < static_cast<size_t>(n) && !breach) {
            if (headerGot < ML_FRAME_HEADER) {
                header[headerGot++] = buf[i++];
                if (headerGot == ML_FRAME_HEADER) {
                    kind = header[0];
                    left = le32(header + 1);
                    // Only the two frame kinds are accepted, the length must be within
                    // ML_MAX_FRAME, and a message must be exactly 8 bytes. Anything else stops the
                    // reader as a breach.
                    if ((kind != ML_FRAME_DATA && kind != ML_FRAME_MESSAGE) ||
                        left > ML_MAX_FRAME || (kind == ML_FRAME_MESSAGE && left != 8)) {
                        breach = 1;
                        break;
                    }
                    messageGot = 0;
                    // A zero-length frame has no payload, so the next byte starts a new header.
                    if (left == 0)
                        headerGot = 0;
                }
                continue;
            }
            // Takes the smaller of the bytes left in the chunk and the bytes left in the frame.
            // For example, with n=100, i=95 and left=20, take is 5, and the other 15 bytes come
            // from the next read.
            size_t take = static_cast<size_t>(n) - i < left ? static_cast<size_t>(n) - i : left;
            if (kind == ML_FRAME_DATA) {
                if (l->incomingLen + take > l->incomingCap) {
                    // Capacity doubles from 65536 until the data fits. For example, a length of
                    // 60000 plus 10000 new bytes gives 131072.
                    size_t cap = l->incomingCap ? l->incomingCap : 65536;
                    while (cap < l->incomingLen + take)
                        cap *= 2;
                    unsigned char *p = static_cast<unsigned char *>(realloc(l->incoming, cap));
                    // A failed allocation is treated like a protocol breach and ends the link.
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
                // Message bytes may arrive across several reads. The first 4 bytes give the code
                // and the next 4 give the second argument, both little-endian.
                memcpy(message + messageGot, buf + i, take);
                messageGot += take;
                if (messageGot == 8)
                    mlDeliverMessage(l, static_cast<int>(le32(message)),
                                     static_cast<int>(le32(message + 4)));
            }
            i += take;
            left -= take;
            if (left == 0)
                headerGot = 0;
        }
        // Waiters in mlTakeIncoming are woken only when data was added.
        if (grew)
            pthread_cond_broadcast(&l->cond);
        pthread_mutex_unlock(&l->lock);
        if (breach)
            break;
    }
    // Runs on every exit. eof and breach are published under the lock, and the broadcast releases
    // any blocked mlTakeIncoming.
    pthread_mutex_lock(&l->lock);
    if (failed || breach)
        l->eof = 1;
    if (breach)
        l->breach = 1;
    pthread_cond_broadcast(&l->cond);
    pthread_mutex_unlock(&l->lock);
    return nullptr;
}

int mlStartReader(MLINK l)
{
    // The pipe is written to wake the reader out of poll. Close-on-exec keeps both ends out of
    // child programs.
    if (pipe(l->wakePipe) < 0)
        return 0;
    fcntl(l->wakePipe[0], F_SETFD, FD_CLOEXEC);
    fcntl(l->wakePipe[1], F_SETFD, FD_CLOEXEC);
    // The reader never takes signals meant for the program's thread.
    sigset_t all, old;
    sigfillset(&all);
    // A new thread inherits the creator's signal mask, so all signals are blocked just for the
    // creation and the old mask is restored afterwards.
    pthread_sigmask(SIG_SETMASK, &all, &old);
    int r = pthread_create(&l->thread, nullptr, readerMain, l);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // On failure both pipe ends are closed and set to -1, and threadStarted stays unset.
    if (r != 0) {
        close(l->wakePipe[0]);
        close(l->wakePipe[1]);
        l->wakePipe[0] = l->wakePipe[1] = -1;
        return 0;
    }
    l->threadStarted = 1;
    return 1;
}

// Moves what the reader gathered into the private read buffer. With block set, it waits for data
// or eof. A timeoutMs of 0 waits without limit, and an expired deadline returns 0 with nothing
// moved.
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
                // pthread_cond_timedwait takes an absolute realtime instant, so the remaining
                // monotonic wait is added to the current realtime clock. For example, a wait of
                // 1500 adds 1 s and 500 ms, carrying into tv_sec if nanoseconds reach 1e9.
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
        // Unread bytes are slid to the front before appending. For example, rpos 10 and rlen 30
        // move 20 bytes to offset 0.
        size_t unread = l->rlen - l->rpos;
        if (l->rpos && unread)
            memmove(l->rbuf, l->rbuf + l->rpos, unread);
        l->rpos = 0;
        l->rlen = unread;
        if (unread + l->incomingLen > l->rcap) {
            size_t cap = l->rcap ? l->rcap : 65536;
            while (cap < unread + l->incomingLen)
                cap *= 2;
            unsigned char *p = static_cast<unsigned char *>(realloc(l->rbuf, cap));
            if (!p) {
                pthread_mutex_unlock(&l->lock);
                // The lock is released before the link is marked dead, and nothing is moved.
                mlMarkDead(l, MLEMEM);
                return 0;
            }
            l->rbuf = p;
            l->rcap = cap;
        }
        memcpy(l->rbuf + l->rlen, l->incoming, l->incomingLen);
        l->rlen += l->incomingLen;
        l->incomingLen = 0;
        // After a burst above 4 MiB the shared buffer is freed, and the reader regrows it from
        // 65536 on its next data.
        if (l->incomingCap > (4u << 20)) {
            free(l->incoming);
            l->incoming = nullptr;
            l->incomingCap = 0;
        }
        // Wakes the reader if it is held back by the back-pressure limit.
        pthread_cond_broadcast(&l->cond);
        moved = 1;
    }
    // The link becomes dead only once eof is seen and nothing was left to move, so data that
    // arrived before the end is still read first.
    if (!moved && l->eof && !l->dead) {
        // Everything received has been taken: from now on the link is dead.
        l->dead = 1;
    }
    int breach = l->breach;
    pthread_mutex_unlock(&l->lock);
    // A breach is reported only when this call moved nothing, and an earlier error is kept.
    if (breach && !moved)
        l->error = l->error ? l->error : MLEPROTOCOL;
    return moved;
}

// ---------------------------------------------------------------- writing frames

static int writeAll(MLINK l, const unsigned char *p, size_t n)
{
    while (n) {
        // MSG_NOSIGNAL makes a closed socket peer return an error instead of raising SIGPIPE. The
        // loop continues after partial writes and retries on EINTR.
        ssize_t w = l->isSocket ? send(l->outFd, p, n, MSG_NOSIGNAL) : write(l->outFd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return 1;
}

int mlWriteFrame(MLINK l, int kind, const unsigned char *payload, size_t length)
{
    if (!mlEnsureConnected(l, 1))
        return 0;
    // The header is the kind byte followed by the length, little-endian. For example, a length of
    // 300 gives 2c 01 00 00.
    unsigned char header[ML_FRAME_HEADER] = {
        static_cast<unsigned char>(kind), static_cast<unsigned char>(length),
        static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length >> 16),
        static_cast<unsigned char>(length >> 24)};
    // writeLock keeps the header and payload of one frame contiguous when frames are written from
    // more than one thread.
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
    // The output is split into frames of at most ML_MAX_FRAME bytes. On a failed write, outLen is
    // left as it was and the link is already marked dead.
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

int MLPutMessage(MLINK l, MLKitMessage message)
{
    if (!l || l->dead)
        return 0;
    unsigned char payload[8];
    uint32_t code = static_cast<uint32_t>(message);
    // The code goes in the first 4 bytes, little-endian, and the second 4 bytes are zero. This
    // matches the two values the reader passes to mlDeliverMessage.
    for (int i = 0; i < 4; i++) {
        payload[i] = static_cast<unsigned char>(code >> (8 * i));
        payload[4 + i] = 0;
    }
    return mlWriteFrame(l, ML_FRAME_MESSAGE, payload, sizeof payload);
}

// ---------------------------------------------------------------- readiness

int MLReady(MLINK l)
{
    if (!l)
        return 0;
    // Returns 1 on an error or a dead link, so the caller's next read reports the failure instead
    // of waiting.
    if (l->error || l->dead)
        return 1;
    if (!mlEnsureConnected(l, 0))
        return l->error != 0;
    if (l->rpos >= l->rlen)
        mlTakeIncoming(l, 0);
    // An end-of-packet mark between packets is nothing to read.
    while (!l->pendingHead && l->depth == 0 && !l->realsLeft && l->rpos < l->rlen &&
           l->rbuf[l->rpos] == ML_TAG_END) {
        l->rpos++;
        if (l->rpos >= l->rlen)
            mlTakeIncoming(l, 0);
    }
    if (l->rpos < l->rlen)
        return 1;
    pthread_mutex_lock(&l->lock);
    // Returns 1 at the end of the stream once everything is taken, so the next read sees the end
    // instead of polling forever.
    int ended = l->eof && !l->incomingLen;
    pthread_mutex_unlock(&l->lock);
    return ended;
}

// ---------------------------------------------------------------- time limit

void mlSetTimeout(MLINK l, int milliseconds) { l->timeoutMs = milliseconds > 0 ? milliseconds : 0; }
