// The files no export may write, whatever writes it: the files the run
// reads (registered by the command line) and the texture files the
// session's exports wrote, which the scene files written beside them refer
// to by name. openOutputFile asks here before it makes anything, so the
// link's requests, the Files menu and the command line all pass one check.
// A name counts by the file it leads to (formats/file_identity.h), however
// it is spelled: another relative or absolute spelling, a symbolic link, a
// hard link, or a dangling link that names the file.
//
// A texture file is also known by what it was once written: device, inode,
// size and modification time. A later export that refers to it writes it
// again under its name when the file is gone or is another file by now.
#pragma once

#include <sys/stat.h>

struct OutputFile;

// What a protected file is to the run.
enum {
    PROTECTED_INPUT,     // the file the run reads its scene from
    PROTECTED_TEXTURE,   // the texture file the run loads
    PROTECTED_EXPORTED,  // a texture file an earlier export wrote
};

struct ProtectedFile {
    char *name;   // as the run or the export named it
    char *place;  // where the name led when registered (FileIdentity.place)
    int kind;
    int active;     // protects its file (a texture's only once written)
    int rewriting;  // an export writes this texture again under its name now
    int known;      // `written` holds the file as it was written
    struct stat written;
};

// Registers a file the run reads (PROTECTED_INPUT or PROTECTED_TEXTURE).
// Returns 0 when memory ran out.
int protectRunFile(const char *path, int kind);

// The protected file that writing path would write over, or null. A
// texture file counts against a target that is replaced as a whole, not
// against a device or a pipe written in place. Sets *noMemory (null or
// not) when memory ran out; then null is returned.
const ProtectedFile *protectedFileAt(const char *path, int *noMemory);

// The gate of openOutputFile: 1 when path may be written, else 0 with the
// cause recorded, naming the protected file ("it is the texture file
// qxstex1.png an earlier export wrote"), or -1 when memory ran out.
int outputFileAllowed(const char *path);

// A texture file about to be written under name by an export: its record
// is made now, while nothing has been written (0 when memory ran out), and
// it protects its file only once keepExportedTexture is called.
int planExportedTexture(const char *name);

// The texture file written under name is in place (placed: its output file,
// not yet settled): its file is protected from now on and known as it is.
void keepExportedTexture(const char *name, const OutputFile *placed);

// 1 when name is a texture file an earlier export wrote and the name still
// leads to that very file, unchanged.
int exportedTextureIntact(const char *name);

// While set, the gate lets the export write its own texture file under
// name again (the file was gone or changed).
void rewriteExportedTexture(const char *name, int rewriting);

// Forgets every file registered, as a new run starts: for tests that play
// several runs in one process.
void forgetProtectedFiles();
