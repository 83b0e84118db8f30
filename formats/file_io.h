// Opening the files the program reads and writes. Every file written goes
// through here, so that a failed write is reported and never leaves a
// half-written regular file under the name asked for. The parts behind this
// header are in formats/files/, one job each.
//
// The data go to a temporary file in the target's folder; only when every
// write, the flush and the close succeeded is it renamed over the target, so
// the target holds either its old content or the whole new file. A symbolic
// link is followed, a dangling one too, and stays a link. The folder is
// opened once: the temporary file is made, renamed and removed relative to
// it, wherever a folder link in the name leads meanwhile.
//
// What a name leads to is known by its identity (device and inode), however
// it is spelled. A name that leads through a descriptor (/dev/stdout,
// /dev/fd/N, /proc/<pid>/fd/N, a link to one) is written through the
// descriptor the program was started with, as the shell opened it; so is
// any name of a file such a descriptor appends to (the shell's >>). Any other
// name of a file the shell handed over (3<>file) is replaced as any file is.
// A file the program opened itself (the link, the window system's
// connection, a file it reads) is not written. A target that exists and is
// not a regular file (a device, a pipe) cannot be replaced and is written in
// place, still checked; a pipe nobody reads is refused at once, and a socket
// always. Written in place, what was written before a failure stays there.
//
// A write that fails ends the writing to that file: nothing more is sent to
// the system after the first failed write, however much the writer still
// prints, and the failure's cause is kept for the message.
//
// A temporary file is named "<folder>/.<name>.<pid>-<n>.tmp", an old
// version kept aside to be put back "...<n>.old". No temporary file is ever
// open to anyone its file will not be open to. One that replaces a file is
// made private (mode 0600) and given, before anything is written to it,
// what the old file had: its group (its owner too, as root), its ACL or
// none, its mode; where its group cannot be given, its group gets nothing.
// A new file is made with 0666, and the system gives it what a new file
// gets there (the umask, a default ACL, a setgid folder's group). Where the
// file system refuses a mode, group or ACL, the file goes on when it is open
// to no one the old file is not open to; otherwise nothing is written. A
// file the user may not write is not replaced, with the cause opening it
// for writing gives. A name that cannot be removed is said on the standard
// error stream with its cause. The writer of a temporary file holds a lock
// on the folder for that name (formats/files/folder_locks.h) for as long as any of its files
// there has such a name: one descriptor per folder, however many files an
// export writes. A temporary file left by a writer that ended without
// finishing (killed, or the machine went down) is removed by the next write
// to the same target, the very file seen and only while no lock is held,
// whatever its process id says (a writer in another PID namespace sharing
// the folder); a folder that cannot be read is not listed, so nothing is
// removed there. An old version kept aside is never removed but by its
// writer: it may be the one copy of the file's former content left.
#pragma once

#include <stdio.h>

struct OutputSink;  // the descriptor under the stream and its first failure

struct OutputFile {
    FILE *file;        // the stream to write
    char *target;      // the file that receives the data
    char *temporary;   // the name written under until the file is placed; null in place
    char *previous;    // a placed file's target before it, kept until the file is settled
    int undo;          // how a placed file is taken back (formats/files/output_file.h)
    OutputSink *sink;  // null once closed
    int folder;        // the target's folder, opened once, while the file has names there; -1
    int lock;          // on a folder without locks: holds the temporary file's own lock; -1
    int previousLock;  // the same for `previous`
};

// Opens the stream of a new version of path. The cause recorded before is
// cleared: every file written starts without one. A file no export may
// write (a file the run reads, a texture file an earlier export wrote:
// formats/files/protected_files.h) is refused first, the cause naming it,
// then a file the user may not write. Returns the stream, or null with the
// cause recorded (nothing is created then). Where no temporary file can be
// made beside the target (a read-only folder, /proc), or it cannot be given
// the permissions of the file it replaces, the cause says so.
FILE *openOutputFile(OutputFile *out, const char *path);

// openOutputFile, but a symbolic link at path (a dangling one too) is
// replaced by the file, not followed: for a file whose name may have been
// planted (the start-up package file in the current folder).
FILE *openOutputFileReplacingLink(OutputFile *out, const char *path);

// The name path leads to once the symbolic links at its end are followed:
// the file openOutputFile replaces, or the one a dangling link names.
// Malloc'd; null with errno on failure (ELOOP after too many links).
char *outputFileTarget(const char *path);

// Ends the writing: the stream's error flag, the flush and the close are
// checked, then the temporary file is renamed over the target. Returns 1 when
// the target holds the whole file; otherwise the temporary file is removed,
// the target is as it was, and the cause is recorded.
int commitOutputFile(OutputFile *out);

// The two halves of commitOutputFile, for a file that goes in place only
// together with others. closeOutputFile checks and closes the stream and
// returns 1 when the temporary file holds the whole file (it then waits for
// placeOutputFile or discardOutputFile); else 0, as commitOutputFile fails.
// placeOutputFile renames it over the target; with undoable set the old
// target is kept aside until settleOutputFile lets it go or undoOutputFile
// puts it back. On failure the temporary file is removed, the target is as
// it was and the cause is recorded. An undo that fails is said on the
// standard error stream at once, with the name the old version stays under.
int closeOutputFile(OutputFile *out);
int placeOutputFile(OutputFile *out, int undoable);
void settleOutputFile(OutputFile *out);
void undoOutputFile(OutputFile *out);

// Gives up a file the writer cannot complete: the temporary file is removed
// and the target is as it was (a placed file is taken back). The cause is
// recorded unless it is null (then the cause recorded before stays).
void discardOutputFile(OutputFile *out, const char *cause);

// Commits the file when the writer completed it, else discards it: a part
// that failed on its own file (a texture) has recorded its cause, anything
// else ran out of memory. Returns 1 when the target holds the whole file.
int finishOutputFile(OutputFile *out, int complete);

// Why the last write failed, for the caller's message ("No space left on
// device", or a writer's own reason); empty when no cause was recorded since
// clearWriteFailure.
const char *writeFailureCause();
void setWriteFailureCause(const char *cause);
void clearWriteFailure();

// The message of a failed write on the standard error stream, naming the file
// and the recorded cause.
void reportWriteFailure(const char *path);

// A file name as a message shows it: control characters escaped (\n, \t,
// \r, \xHH, the C1 controls of UTF-8 too), and so is each byte that is no
// part of a UTF-8 character, so that one message stays one line whatever
// the name holds.
// Every message that names a file passes the name through here. The text
// lies in one of four rotating buffers: it stays valid until the fourth
// later call, so one message may show up to four names.
const char *shownName(const char *name);

// Opens path to be read: the name is opened once, without waiting (a pipe
// with no writer would hold the open for good), and the descriptor opened is
// what is checked and read, so that a name swapped for another file
// meanwhile is never trusted. Returns a stream over a regular file, or null
// with *problem set to the reason ("No such file or directory", "is a
// directory", "is not a regular file", ...). A device or pipe is refused:
// /dev/zero would be read forever. The file opened is noted
// (formats/files/protected_files.h): no texture file name the program
// picks lands on it.
FILE *openInputFile(const char *path, const char **problem);
