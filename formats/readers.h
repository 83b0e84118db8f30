// Shared pieces of the scene readers (3Script, DXF, OFF): a buffered text
// reader that counts lines and reports problems as "file:line: ...", the
// number parsers that refuse "nan" and "inf", and the helpers the tests call.
//
// The reader keeps a large buffer of the file: lines are read in place, so a
// line of any length can be looked at whole (OFF faces) or handed out in
// pieces of a fixed size (3Script, DXF), and free-format numbers can be read
// across line breaks (3Script).
#pragma once

#include <stddef.h>
#include <stdio.h>

#include "scene/scene.h"

struct TextReader {
    FILE *file;
    const char *path;
    char *buf;   // bytes [pos, end) are unread; buf[end] is a NUL sentinel
    size_t cap;  // allocated size of buf (one more than it can hold)
    size_t pos, end;
    int atEof;           // the file has no more bytes beyond end
    long line;           // line number of the byte at pos (1-based)
    long long consumed;  // bytes taken from the file so far
    long long fileSize;  // size of a regular file, -1 when unknown
    int reports;         // problems reported so far
};

// Bytes the reader asks for at a time (1 MiB; at least 1). A fuzzer makes it
// small to reach the refills of the buffer with small files.
extern size_t textReadChunk;

// Reads the stream file (opened by openInputFile), called name in the
// reports; the reader closes it, also when this fails. Returns 0, or 1 when
// there is no stream or memory runs out.
int openTextReader(TextReader *r, FILE *file, const char *name);
// Reads size bytes at data as if they were a file called name (in the
// reports); the bytes are copied. Returns 0, or 1 when memory runs out.
int openTextReaderBytes(TextReader *r, const char *name, const char *data, size_t size);
// Closes the file, frees the buffer and says how many problems went unshown.
void closeTextReader(TextReader *r);

// A reader's look at the start of its file for the format another option
// reads, so that a file given to the wrong reader can be named to the right
// one (inputLooksLike() in formats/formats.h): a DXF file's "0" group code
// and SECTION (after any "999" comments), or an OFF header line as the OFF
// reader finds it (comments after '#' cut, blank lines passed over), unless
// it begins as a 3Script comment does, with '%'. Opening a text reader
// forgets what the last file looked like.
struct FormatLook {
    int looking;       // 1 until a line decides
    int dxfStep;       // 1 after a DXF comment's "999", 2 after a "0" group code
    const char *seen;  // "DXF", "OFF", or null
};
// Looks at the file's next line while the look goes on; begin with
// FormatLook look = {1, 0, nullptr}.
void lookAtFormatLine(FormatLook *look, const char *line);
// Keeps what was seen for inputLooksLike() when it is not the reader's own
// format (own: "3Script", "DXF" or "OFF").
void endFormatLook(const FormatLook *look, const char *own);

// Bytes left in the file after the read position (a large number when the
// size is not known, a pipe for instance).
long long remainingBytes(const TextReader *r);

// Reads the next line, or its next piece of at most maxLen bytes, into out
// (maxLen + 1 bytes); the line feed stays when it fits, as fgets does.
// Returns the number of bytes read, 0 at the end of the file (out unchanged).
size_t readLinePiece(TextReader *r, char *out, size_t maxLen);

// Reads the next whole line in place: returns it without its line feed,
// NUL-terminated and writable, valid until the next read; *length gets its
// length. Returns null at the end of the file. A line longer than maxLen is
// reported, passed over and given back empty.
char *readWholeLine(TextReader *r, size_t *length, size_t maxLen);

// Cuts line at its first character of stops, then moves it left past
// leading white space (blank, tab, line feed, vertical tab, form feed,
// carriage return) and backspaces. Returns line.
char *cutAndTrimLine(char *line, const char *stops);

// Free-format number: skips white space (line breaks included), reads one
// number. On failure nothing after the white space is consumed. Non-finite
// values ("nan", "inf", overflow) count as failure.
int scanFreeDouble(TextReader *r, double *value);

// "file:line: message" on the standard error stream (at most a few dozen per
// file; the rest are counted and summed up by closeTextReader).
void reportProblem(TextReader *r, long line, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Parses a finite number at s, as strtod does (leading white space skipped).
// Returns 1 and sets *value and *end, or 0 (nothing read, not finite).
int parseFiniteDouble(const char *s, double *value, const char **end);
// Parses up to n finite numbers separated by white space; returns how many.
int parseDoubles(const char *s, double *values, int n);

// A growable int array (index buffers of lines, polygons and faces).
struct IntBuffer {
    int *data;
    size_t count;
    size_t capacity;
};
// Appends a value; returns 0, or 1 when memory runs out.
int pushInt(IntBuffer *b, int value);
void freeIntBuffer(IntBuffer *b);

// 3Script
extern const char *const SCRIPT_KEYWORDS[11];
int findScriptKeyword(const char *line);
void lightsToObjectSpace(const Vec3 *viewPoint, const Vec3 *viewVertical, const Vec3 *center);

// DXF
char *trimLine(char *line);

// OFF
char *stripOffComment(char *line);
