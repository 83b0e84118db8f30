// The link layer's decoding on arbitrary byte streams. The first byte picks
// what is fuzzed: the bytes as the whole transport stream, the bytes as the
// payload of one data frame (so the token decoder is reached at once), the
// escaped-string decoders, or the expression text parser. The readers are
// driven by what the stream announces, with the calls chosen by the input.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/mathlink/ml_expr.h"
#include "platform/mathlink/ml_internal.h"
#include <mathlink.h>

static MLENV env;

// Reads at most 2000 tokens and lets the kind that mlPeekNext announces pick the getter, so the
// stream steers the decoding. Each step derives a fresh `pick` from the input's choice byte, which
// varies the getter used for the same kind of token.
static void drive(MLINK link, unsigned choice)
{
    for (int step = 0; step < 2000; step++) {
        // For example, choice 5 at step 9 shifts by 9 % 8 = 1 to give 2, and 2 ^ 9 = 11: odd, so
        // an integer is read as int, and 11 % 5 = 1 takes the real-list read of a function.
        unsigned pick = (choice >> (step % 8)) ^ static_cast<unsigned>(step);
        int t = mlPeekNext(link);
        // An error token ends the run unless the error clears and leaves MLEOK. A recoverable one
        // skips to the next packet, and the loop ends if that skip also fails and its error won't
        // clear.
        if (t == MLTKERROR) {
            if (!MLClearError(link))
                return;
            if (MLError(link) != MLEOK)
                return;
            // Recoverable (getend, type): move on to the next packet.
            if (!MLNewPacket(link) && !MLClearError(link))
                return;
            continue;
        }
        int ok = 1;
        switch (t) {
        case ML_NEXT_END:
            ok = mlGetEnd(link);
            break;
        case MLTKINT: {
            int v;
            long long w;
            ok = (pick & 1) ? MLGetInteger(link, &v) : mlGetInteger64(link, &w);
            break;
        }
        case MLTKREAL: {
            double d;
            ok = MLGetDouble(link, &d);
            break;
        }
        case MLTKSTR: {
            const char *s;
            ok = MLGetString(link, &s);
            if (ok) {
                const char *cur = s, *end = s + strlen(s);
                // Stepping through the returned string until MLNextCharacter gives a negative
                // value reaches its character decoder on whatever the stream carried.
                while (MLNextCharacter(&cur, end) >= 0) {
                }
                MLReleaseString(link, s);
            }
            break;
        }
        case MLTKSYM: {
            const char *s;
            ok = MLGetSymbol(link, &s);
            if (ok)
                MLReleaseSymbol(link, s);
            break;
        }
        case MLTKFUNC:
            // Five ways of taking a function are tried: its head alone, a list of reals, a whole
            // expression printed back, a transfer, or a skip to the next packet.
            switch (pick % 5) {
            case 0: {
                const char *head;
                int n;
                ok = MLGetFunction(link, &head, &n);
                if (ok)
                    MLReleaseSymbol(link, head);
                break;
            }
            case 1: {
                double *values;
                long count;
                ok = MLGetRealList(link, &values, &count);
                if (ok)
                    MLReleaseRealList(link, values, count);
                break;
            }
            case 2: {
                MLExpr *e = mlReadExpr(link);
                ok = e != nullptr;
                if (e) {
                    free(mlPrintExpr(e));
                    mlExprFree(e);
                }
                break;
            }
            case 3:
                ok = MLTransferExpression(nullptr, link);
                break;
            default:
                ok = MLNextPacket(link) != ILLEGALPKT;
                break;
            }
            break;
        // Any other token counts as a failure, so the next step happens only if its error clears.
        default:
            ok = 0;
            break;
        }
        if (!ok && !MLClearError(link))
            return;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Two leading bytes are needed: one for the mode and one for the choice given to drive.
    if (size < 2)
        return 0;
    if (!env)
        env = MLInitialize(nullptr);
    // Only the low two bits count, so a first byte of 6 gives mode 2, the escape decoders.
    unsigned mode = data[0] & 3;
    unsigned choice = data[1];
    data += 2;
    size -= 2;

    if (mode == 2) {
        // The text decoders take a NUL-ended string, so the bytes are copied with a terminator
        // added.
        char *text = static_cast<char *>(malloc(size + 1));
        memcpy(text, data, size);
        text[size] = 0;
        size_t n;
        // Unescaping and then escaping the result again also reaches the encoder, with bytes the
        // decoder produced.
        unsigned char *raw = mlUnescape(text, &n);
        if (raw) {
            char *again = mlEscape(raw, n);
            free(again);
            free(raw);
        }
        const char *cur = text, *end = text + size;
        while (MLNextCharacter(&cur, end) >= 0) {
        }
        free(text);
        return 0;
    }
    if (mode == 3) {
        char *text = static_cast<char *>(malloc(size + 1));
        memcpy(text, data, size);
        text[size] = 0;
        char *error = nullptr;
        MLExpr *e = mlParseExpr(text, &error);
        if (e) {
            free(mlPrintExpr(e));
            mlExprFree(e);
        }
        free(error);
        free(text);
        return 0;
    }

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        abort();
    if (mode == 1) {
        // A data frame header is the frame kind followed by the payload size in four bytes, low
        // byte first: 300 bytes give 44, 1, 0, 0.
        unsigned char header[5] = {
            ML_FRAME_DATA, static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
            static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 24)};
        if (write(fds[0], header, 5) != 5)
            abort();
    }
    size_t done = 0;
    while (done < size) {
        ssize_t w = write(fds[0], data + done, size - done);
        if (w <= 0)
            abort();
        done += static_cast<size_t>(w);
    }
    // Shutting down the writing side lets the reader find the end of the stream after the last
    // byte. The 2 s timeout also bounds any read that would otherwise wait.
    shutdown(fds[0], SHUT_WR);
    int err;
    MLINK link = mlOpenFds(env, fds[1], fds[1], &err);
    if (!link)
        abort();
    mlSetTimeout(link, 2000);
    drive(link, choice);
    MLClose(link);
    close(fds[0]);
    return 0;
}
