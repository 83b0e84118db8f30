// The files no export may write (formats/files/protected_files.h).
#include "formats/files/protected_files.h"

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "formats/file_identity.h"
#include "formats/file_io.h"
#include "formats/files/names.h"

// The records are found through three hash chains: by place, by device and
// inode, and a texture file's by folder and texture.
enum { BY_PLACE, BY_INODE, BY_OWNER, CHAINS };

struct RecordLinks {
    uint64_t hash[CHAINS];
    int next[CHAINS];
};

static ProtectedFile *files;
static RecordLinks *links;
static int fileCount;
static int fileRoom;
static int *buckets;  // CHAINS tables of fileRoom heads, -1 for none
static int guarded;   // records the gate looks at

static uint64_t hashText(uint64_t hash, const char *text)
{
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c; c++)
        hash = (hash ^ *c) * 1099511628211u;
    return hash;
}

static uint64_t hashNumber(uint64_t hash, uint64_t number)
{
    for (int i = 0; i < 8; i++, number >>= 8)
        hash = (hash ^ (number & 0xff)) * 1099511628211u;
    return hash;
}

static const uint64_t HASH_START = 14695981039346656037u;

static uint64_t placeHash(const char *place) { return hashText(HASH_START, place); }

static uint64_t inodeHash(dev_t device, ino_t inode)
{
    return hashNumber(hashNumber(HASH_START, device), inode);
}

static uint64_t ownerHash(const char *folder, int owner)
{
    return hashNumber(hashText(HASH_START, folder), static_cast<uint64_t>(owner));
}

static int *headOf(int chain, uint64_t hash)
{
    // The multiplications carry each byte's bits upwards only: the high
    // bits, folded in, spread the slots.
    uint64_t slot = (hash ^ (hash >> 29) ^ (hash >> 47)) & static_cast<uint64_t>(fileRoom - 1);
    return &buckets[chain * fileRoom + static_cast<int>(slot)];
}

// The first record of the chain that may have the hash.
static int firstOf(int chain, uint64_t hash) { return fileRoom ? *headOf(chain, hash) : -1; }

static int linked(int record, int chain)
{
    const ProtectedFile *file = &files[record];
    return chain == BY_PLACE ? 1 : chain == BY_INODE ? file->identified : file->folder != nullptr;
}

static void chainIn(int record, int chain)
{
    int *head = headOf(chain, links[record].hash[chain]);
    links[record].next[chain] = *head;
    *head = record;
}

static void chainOut(int record, int chain)
{
    for (int *at = headOf(chain, links[record].hash[chain]); *at >= 0; at = &links[*at].next[chain])
        if (*at == record) {
            *at = links[record].next[chain];
            return;
        }
}

// Room for one more record. 0 when memory ran out (nothing changed then but
// the room of the arrays).
static int makeRoom()
{
    if (fileCount < fileRoom)
        return 1;
    int room = fileRoom ? 2 * fileRoom : 8;
    void *grown = realloc(files, static_cast<size_t>(room) * sizeof *files);
    if (!grown)
        return 0;
    files = static_cast<ProtectedFile *>(grown);
    grown = realloc(links, static_cast<size_t>(room) * sizeof *links);
    if (!grown)
        return 0;
    links = static_cast<RecordLinks *>(grown);
    int *heads = static_cast<int *>(malloc(static_cast<size_t>(CHAINS * room) * sizeof *heads));
    if (!heads)
        return 0;
    free(buckets);
    buckets = heads;
    fileRoom = room;
    for (int i = 0; i < CHAINS * room; i++)
        buckets[i] = -1;
    for (int record = 0; record < fileCount; record++)
        for (int chain = 0; chain < CHAINS; chain++)
            if (linked(record, chain))
                chainIn(record, chain);
    return 1;
}

// The device and inode the record is found by from now on.
static void identify(int record, dev_t device, ino_t inode)
{
    ProtectedFile *file = &files[record];
    if (file->identified)
        chainOut(record, BY_INODE);
    file->identified = 1;
    file->device = device;
    file->inode = inode;
    links[record].hash[BY_INODE] = inodeHash(device, inode);
    chainIn(record, BY_INODE);
}

// A new record of name, where its name leads now; -1 when memory ran out.
static int addRecord(const char *name, int kind)
{
    if (!makeRoom())
        return -1;
    FileIdentity id;
    char *copy = strdup(name);
    if (!copy || !identifyFile(&id, name)) {
        free(copy);
        return -1;
    }
    int record = fileCount++;
    ProtectedFile *file = &files[record];
    memset(file, 0, sizeof *file);
    file->name = copy;
    file->place = id.place;  // taken over
    file->kind = kind;
    links[record].hash[BY_PLACE] = placeHash(file->place);
    chainIn(record, BY_PLACE);
    if (id.exists)
        identify(record, id.device, id.inode);
    return record;
}

static void activate(ProtectedFile *file)
{
    if (!file->active && file->kind != PROTECTED_LOADED)
        guarded++;
    file->active = 1;
}

int protectRunFile(const char *path, int kind)
{
    if (!path || !path[0])
        return 1;
    int record = addRecord(path, kind);
    if (record >= 0)
        activate(&files[record]);
    return record >= 0;
}

int noteReadFile(const char *path, const struct stat *st)
{
    FileIdentity id;
    if (!identifyFile(&id, path))
        return 0;
    // A name read again is one record: the file it leads to now.
    int record = firstOf(BY_PLACE, placeHash(id.place));
    for (; record >= 0; record = links[record].next[BY_PLACE])
        if (files[record].kind == PROTECTED_LOADED && strcmp(files[record].place, id.place) == 0)
            break;
    releaseFileIdentity(&id);
    if (record < 0 && (record = addRecord(path, PROTECTED_LOADED)) < 0)
        return 0;
    files[record].active = 1;
    if (!files[record].identified || files[record].device != st->st_dev ||
        files[record].inode != st->st_ino)
        identify(record, st->st_dev, st->st_ino);
    return 1;
}

// Whether the record's name still leads to the file of that device and
// inode.
static int stillLeadsTo(const ProtectedFile *file, dev_t device, ino_t inode)
{
    struct stat st;
    return stat(file->name, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

// Whether the gate keeps the record's file from a target (inPlace: written
// in place, a device or a pipe).
static int guards(const ProtectedFile *file, int inPlace)
{
    return file->active && !file->rewriting && file->kind != PROTECTED_LOADED &&
           !(file->kind == PROTECTED_EXPORTED && inPlace);
}

const ProtectedFile *protectedFileAt(const char *path, int *noMemory)
{
    if (noMemory)
        *noMemory = 0;
    if (!guarded)
        return nullptr;
    FileIdentity target;
    if (!identifyFile(&target, path)) {
        if (noMemory)
            *noMemory = 1;
        return nullptr;
    }
    // A texture is lost only where its file is replaced or appended to, not
    // by a device or a pipe written in place.
    int inPlace = target.exists && !target.regular && !target.stream;
    // Of several, the one registered first.
    int found = -1;
    for (int r = firstOf(BY_PLACE, placeHash(target.place)); r >= 0; r = links[r].next[BY_PLACE])
        if ((found < 0 || r < found) && guards(&files[r], inPlace) &&
            strcmp(files[r].place, target.place) == 0)
            found = r;
    if (target.exists)
        for (int r = firstOf(BY_INODE, inodeHash(target.device, target.inode)); r >= 0;
             r = links[r].next[BY_INODE]) {
            const ProtectedFile *file = &files[r];
            if ((found < 0 || r < found) && guards(file, inPlace) &&
                file->device == target.device && file->inode == target.inode &&
                stillLeadsTo(file, target.device, target.inode))
                found = r;
        }
    releaseFileIdentity(&target);
    return found >= 0 ? &files[found] : nullptr;
}

int outputFileAllowed(const char *path)
{
    int noMemory = 0;
    const ProtectedFile *file = protectedFileAt(path, &noMemory);
    if (noMemory) {
        setWriteFailureCause("out of memory");
        return -1;
    }
    if (!file)
        return 1;
    char cause[512];
    const char *name = shownName(file->name);
    if (file->kind == PROTECTED_EXPORTED)
        snprintf(cause, sizeof cause, "it is the texture file %s an earlier export wrote", name);
    else
        snprintf(cause, sizeof cause, "it is the %s %s the run reads",
                 file->kind == PROTECTED_TEXTURE ? "texture" : "input file", name);
    setWriteFailureCause(cause);
    return 0;
}

int fileHeld(const FileIdentity *id)
{
    // A texture file that was never written holds nothing.
    for (int r = firstOf(BY_PLACE, placeHash(id->place)); r >= 0; r = links[r].next[BY_PLACE])
        if (files[r].active && strcmp(files[r].place, id->place) == 0)
            return 1;
    if (id->exists)
        for (int r = firstOf(BY_INODE, inodeHash(id->device, id->inode)); r >= 0;
             r = links[r].next[BY_INODE])
            if (files[r].active && files[r].device == id->device && files[r].inode == id->inode)
                return 1;
    return 0;
}

char *recordFolder(const char *path)
{
    char *folder = folderOf(path);
    if (!folder)
        return nullptr;
    // A folder that cannot be resolved is missing or closed to us: the
    // write fails there anyway, and the folder stands as spelled.
    char *resolved = realpath(folder, nullptr);
    const char *where = resolved ? resolved : folder;
    size_t length = strlen(where);
    char *key = static_cast<char *>(malloc(length + 2));
    if (key)
        snprintf(key, length + 2, "%s%s", where, where[length - 1] == '/' ? "" : "/");
    free(resolved);
    free(folder);
    return key;
}

int keptTextureIn(const char *folder, int owner)
{
    for (int r = firstOf(BY_OWNER, ownerHash(folder, owner)); r >= 0; r = links[r].next[BY_OWNER])
        if (files[r].active && files[r].current && files[r].owner == owner &&
            strcmp(files[r].folder, folder) == 0)
            return r;
    return -1;
}

const ProtectedFile *protectedRecord(int record) { return &files[record]; }

int keptTextureState(int record)
{
    const ProtectedFile *file = &files[record];
    struct stat now;
    // A name that cannot be looked at is written again, and the write says
    // why it cannot be.
    if (!file->known || lstat(file->name, &now) != 0)
        return KEPT_GONE;
    const struct stat *was = &file->written;
    // An inode number is given again as soon as it is free: a folder made
    // where the file was removed may have it.
    if (now.st_dev != was->st_dev || now.st_ino != was->st_ino ||
        (now.st_mode & S_IFMT) != (was->st_mode & S_IFMT))
        return KEPT_CHANGED;
    // Size and time tell a file rewritten in place; a device or a pipe has
    // neither to compare.
    if (S_ISREG(now.st_mode) &&
        (now.st_size != was->st_size || now.st_mtim.tv_sec != was->st_mtim.tv_sec ||
         now.st_mtim.tv_nsec != was->st_mtim.tv_nsec))
        return KEPT_CHANGED;
    return KEPT_INTACT;
}

int planExportedTexture(const char *path, int owner)
{
    char *folder = recordFolder(path);
    int record = folder ? addRecord(path, PROTECTED_EXPORTED) : -1;
    if (record < 0) {
        free(folder);
        return -1;
    }
    ProtectedFile *file = &files[record];
    file->folder = folder;
    file->owner = owner;
    links[record].hash[BY_OWNER] = ownerHash(folder, owner);
    chainIn(record, BY_OWNER);
    return record;
}

void keepExportedTexture(int record, const OutputFile *placed)
{
    ProtectedFile *file = &files[record];
    // The placed file itself, in the folder it was placed in; one written
    // in place has no folder of its own.
    file->known = placed->folder >= 0 && placed->target
                      ? fstatat(placed->folder, leafOf(placed->target), &file->written,
                                AT_SYMLINK_NOFOLLOW) == 0
                      : stat(file->name, &file->written) == 0;
    if (file->known)
        identify(record, file->written.st_dev, file->written.st_ino);
    activate(file);
    // Its texture's file in the folder from now on; an older one, changed
    // since, stays recorded and protected.
    int older = keptTextureIn(file->folder, file->owner);
    if (older >= 0 && older != record)
        files[older].current = 0;
    file->current = 1;
}

void rewriteExportedTexture(int record, int rewriting) { files[record].rewriting = rewriting; }

void forgetProtectedFiles()
{
    for (int i = 0; i < fileCount; i++) {
        free(files[i].name);
        free(files[i].place);
        free(files[i].folder);
    }
    free(files);
    free(links);
    free(buckets);
    files = nullptr;
    links = nullptr;
    buckets = nullptr;
    fileCount = fileRoom = guarded = 0;
}
