// What the opening and the placing of an output file share
// (formats/files/output_open.cpp, formats/files/output_place.cpp).
#pragma once

struct OutputFile;

// How a placed file is taken back (OutputFile.undo).
enum {
    UNDO_NOTHING,  // written in place, or over what is not a regular file
    UNDO_REMOVE,   // there was no target before
    UNDO_RESTORE,  // the old target is kept as `previous`
};

// Lets go of the names, the folder and the locks; a temporary file or a
// kept-aside old version has been removed or renamed before, while its lock
// was held.
void releaseOutputFile(OutputFile *out);

// Removes a name of out's in its folder: the temporary file or the
// kept-aside old version. A removal that fails is said on the standard
// error stream, naming the file that stays.
void removeOutputName(const OutputFile *out, const char *name);
