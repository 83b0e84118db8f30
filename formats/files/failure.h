// The cause of the last failed write, shared by the parts of the file room
// (the public half is in formats/file_io.h).
#pragma once

// Records strerror(error) as the cause.
void setErrnoCause(int error);

// Records "what (strerror(error))": a step that failed on the way to the
// file, named with the system's reason.
void setStepCause(const char *what, int error);

// A file that is not, once opened, the one its name led to a moment before.
extern const char *const CHANGED_CAUSE;

// The first words of the cause where no temporary file can be made beside
// the target: the folder takes no file (a read-only folder, /proc).
extern const char *const NO_TEMPORARY_CAUSE;
