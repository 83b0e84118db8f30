// The files no export may write, whatever writes it: the files the run
// reads (registered by the command line) and the texture files the
// session's exports wrote, which the scene files written beside them refer
// to by name. openOutputFile asks here before it makes anything, so the
// link's requests, the Files menu and the command line all pass one check.
// A name counts by the file it leads to (formats/file_identity.h), however
// it is spelled: another relative or absolute spelling, a symbolic link, a
// hard link, or a dangling link that names the file.
//
// Every file the session reads (openInputFile: a scene or a texture, from
// the command line, a dialog or Mathematica) is noted too. The gate lets a
// name the user gives write over it, but no texture file name the program
// picks lands on it, nor on any other file recorded here.
//
// A texture file is also known by what it was once written: device, inode,
// size and modification time. The records of texture files are per folder
// and per texture: a texture has at most one file of its own in a folder.
//
// Records are found by the file's identity (its place and its device and
// inode), so a check costs the same however many there are.
#pragma once

#include <sys/stat.h>

struct FileIdentity;
struct OutputFile;

// What a recorded file is to the run.
enum {
    PROTECTED_INPUT,     // the file the run reads its scene from
    PROTECTED_TEXTURE,   // the texture file the run loads
    PROTECTED_EXPORTED,  // a texture file an earlier export wrote
    PROTECTED_LOADED,    // a file the session read: kept from texture names only
};

struct ProtectedFile {
    char *name;    // as the run or the export named it
    char *place;   // where the name led when registered (FileIdentity.place)
    char *folder;  // a texture file's folder (recordFolder); null for the others
    int kind;
    int owner;       // a texture file's: the id of its texture
    int active;      // protects its file (a texture's only once written)
    int current;     // a texture file's: its texture's file in its folder
    int rewriting;   // an export writes this texture again under its name now
    int known;       // `written` holds the file as it was written
    int identified;  // device and inode hold the file as registered, written or read
    dev_t device;
    ino_t inode;
    struct stat written;
};

// Registers a file the run reads (PROTECTED_INPUT or PROTECTED_TEXTURE).
// Returns 0 when memory ran out.
int protectRunFile(const char *path, int kind);

// Notes the file the session reads under path, st being the file opened.
// Returns 0 when memory ran out.
int noteReadFile(const char *path, const struct stat *st);

// The protected file that writing path would write over, or null. A
// texture file counts against a target that is replaced as a whole, not
// against a device or a pipe written in place. Sets *noMemory (null or
// not) when memory ran out; then null is returned.
const ProtectedFile *protectedFileAt(const char *path, int *noMemory);

// The gate of openOutputFile: 1 when path may be written, else 0 with the
// cause recorded, naming the protected file ("it is the texture file
// qxstex1.png an earlier export wrote"), or -1 when memory ran out.
int outputFileAllowed(const char *path);

// 1 when a texture file name the program picks must not lead to the file
// id: a file the run or the session read, or a texture file of the
// session's exports (its texture's still, or left by it as someone changed
// it).
int fileHeld(const FileIdentity *id);

// The folder a file of that name lies in, resolved, ending in a slash: how
// the records of texture files are sorted. Malloc'd; null when memory ran
// out.
char *recordFolder(const char *path);

// The record of texture owner's file in folder (recordFolder), or -1.
int keptTextureIn(const char *folder, int owner);
const ProtectedFile *protectedRecord(int record);

// What has become of a texture file since it was written.
enum {
    KEPT_INTACT,   // still the file written, unchanged
    KEPT_GONE,     // nothing stands under its name
    KEPT_CHANGED,  // changed in place, or another file or a link stands there
};
int keptTextureState(int record);

// A texture file about to be written under path by an export, for texture
// owner: its record is made now, while nothing has been written, and it
// protects its file only once kept. Returns the record, or -1 when memory
// ran out.
int planExportedTexture(const char *path, int owner);

// The texture file of the record is in place (placed: its output file, not
// yet settled): its file is protected from now on and known as it is, and
// it is its texture's file in its folder.
void keepExportedTexture(int record, const OutputFile *placed);

// While set, the gate lets the export write the record's texture file
// again under its name (the file was gone).
void rewriteExportedTexture(int record, int rewriting);

// Forgets every file registered, as a new run starts: for tests that play
// several runs in one process.
void forgetProtectedFiles();
