// A small kernel peer for the tests: launches a program over pipes, reads
// its installation (DefineExternal definitions, package strings, End), sends
// calls and messages, reads answers as expressions, and collects the exit
// status. Built on our MathLink layer and its expression codec.
#pragma once

#include <sys/types.h>

#include "platform/mathlink/ml_expr.h"
#include <mathlink.h>

struct QxDefinition {
    char *pattern;   // as sent, e.g. "QxZoom[zoom_Real]"
    char *argNames;  // e.g. "{zoom}"
    char *head;      // the pattern's head, e.g. "QxZoom"
    long long index;
};

struct QxPeer {
    MLENV env;
    MLINK link;  // null once closed
    pid_t pid;
    int exited;  // the status has been collected
    int status;  // exit status, or 128 + signal number
    QxDefinition *defs;
    int defCount, defCap;
    char **groups;  // package strings, in order
    int groupCount, groupCap;
    char *order;  // one letter per installation item: D, G, E (End)
    int orderLen, orderCap;
    int installed;
};

// Starts argv[0] with argv (null-terminated), adding "-mathlink" unless a
// link option is there already. Null when the program cannot be started.
QxPeer *qxPeerLaunch(char *const argv[]);
// Reads the installation until the symbol End. 1 on success; 0 on anything
// else (with a reason in *error, malloc'd, when error is not null).
int qxPeerInstall(QxPeer *peer, int timeoutMs, char **error);
// The definition of an installed head, or null.
const QxDefinition *qxPeerDefinition(const QxPeer *peer, const char *head);
// The packet for one line of text: a packet expression (CallPacket[...],
// EvaluatePacket[...], ...) as written, or a call of an installed function
// written with its head, mapped to CallPacket[index, {args}]. Null with a
// reason in *error when the line means nothing.
MLExpr *qxPeerPacketFor(const QxPeer *peer, const char *line, char **error);
// Writes a packet and ends it. 1 on success.
int qxPeerSend(QxPeer *peer, const MLExpr *packet);
// Reads one answer (the expressions up to the end of the packet) as text,
// one line per expression; ":empty" when the packet holds nothing, ":closed"
// when the link ended, ":timeout" after timeoutMs. Malloc'd.
char *qxPeerAnswer(QxPeer *peer, int timeoutMs);
// The answer to one line (see qxPeerPacketFor), or ":error <reason>".
char *qxPeerCall(QxPeer *peer, const char *line, int timeoutMs);
// Out-of-band message (MLTerminateMessage, ...). 1 on success.
int qxPeerMessage(QxPeer *peer, int code);
int qxPeerSignal(QxPeer *peer, int signo);
// Closes our side of the link.
void qxPeerCloseLink(QxPeer *peer);
// Waits for the program's end; kills it after timeoutMs. Returns the exit
// status (128 + signal when killed by a signal).
int qxPeerWait(QxPeer *peer, int timeoutMs);
void qxPeerFree(QxPeer *peer);
