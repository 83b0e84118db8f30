// The start-up package file: a small Mathematica file in the current
// directory that installs the program under the path it was started by.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/file_io.h"
#include "formats/files/protected_files.h"
#include "formats/files/temporaries.h"
#include "link/link.h"
#include "link/package/package.h"
#include "scene/version.h"

enum { PROGRAM_PATH_SIZE = 1024 };

// The path goes inside a Mathematica string: a quote or a backslash is
// escaped, so that the path cannot end the string and run as code. Its case
// and its backslashes are kept: on Linux either change names another program.
// A path that does not fit or holds a control character is refused rather
// than cut or mangled. Returns 1 with the escaped text in out.
static int quoteProgramPath(const char *path, char *out, size_t outSize)
{
    size_t length = strlen(path);
    if (length >= PROGRAM_PATH_SIZE) {
        fprintf(stderr, "Quorvex: %s not written: the program path is longer than %d characters.\n",
                startupFileName, PROGRAM_PATH_SIZE - 1);
        return 0;
    }
    size_t k = 0;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (c < 0x20 || c == 0x7f) {
            fprintf(stderr,
                    "Quorvex: %s not written: the program path holds a control character.\n",
                    startupFileName);
            return 0;
        }
        if (c == '"' || c == '\\')
            out[k++] = '\\';
        out[k++] = static_cast<char>(c);
    }
    if (k >= outSize)
        return 0;  // cannot happen: outSize is twice the path buffer
    out[k] = '\0';
    return 1;
}

static int writeTexts(FILE *file, const char *quotedPath)
{
    return fprintf(file, startupHeaderText, startupFileName) >= 0 &&
           fprintf(file, startupTitleText, QX_PROGRAM_NAME, QX_VERSION) >= 0 &&
           fprintf(file, startupSystemText, "Linux", __DATE__) >= 0 &&
           fprintf(file, startupInstallText, quotedPath) >= 0 &&
           fputs(startupCloseText, file) >= 0 && fputs(startupEndText, file) >= 0 &&
           fputs(startupTexturePathText, file) >= 0 && fflush(file) == 0 && !ferror(file);
}

int writeStartupPackage(const char *programPath)
{
    char quoted[2 * PROGRAM_PATH_SIZE];
    if (!quoteProgramPath(programPath ? programPath : "", quoted, sizeof quoted))
        return 0;

    // Written under a fresh name and renamed when complete: nothing planted
    // at the file's name (a symbolic link) is followed, and a failed write
    // leaves no partial file.
    // Nor is a file the run reads written over (quorvex +qxcp -qxfile Lumarix.m).
    int allowed = outputFileAllowed(startupFileName);
    if (allowed <= 0) {
        fprintf(stderr, "Quorvex: %s not written: %s\n", startupFileName,
                allowed < 0 ? "out of memory" : writeFailureCause());
        return 0;
    }
    char temporary[64];
    snprintf(temporary, sizeof temporary, "%s.XXXXXX", startupFileName);
    int fd = mkstemp(temporary);
    if (fd < 0)
        return 0;  // the directory takes no file: start as without +qxcp
    // mkstemp made it private; it gets a new file's permissions before any
    // text is in it, or it is not written at all.
    if (fchmod(fd, newFileMode()) != 0) {
        int error = errno;
        close(fd);
        unlink(temporary);
        fprintf(stderr, "Quorvex: %s not written: cannot give the new file its permissions (%s)\n",
                startupFileName, strerror(error));
        return 0;
    }

    FILE *file = fdopen(fd, "w");
    if (!file) {
        int error = errno;
        close(fd);
        unlink(temporary);
        fprintf(stderr, "Quorvex: %s not written: %s\n", startupFileName, strerror(error));
        return 0;
    }
    int written = writeTexts(file, quoted);
    int error = errno;
    if (fclose(file) != 0 && written) {
        written = 0;
        error = errno;
    }
    if (written && rename(temporary, startupFileName) != 0) {
        written = 0;
        error = errno;
    }
    if (!written) {
        unlink(temporary);
        fprintf(stderr, "Quorvex: %s not written: %s\n", startupFileName, strerror(error));
        return 0;
    }

    printf("Mathematica package %s generated.\n", startupFileName);
#ifdef QX_OWN_MATHLINK
    // Built on our own link layer, the program cannot talk to a real kernel:
    // whoever installs it with this file must learn why it will not answer.
    fprintf(stderr,
            "Quorvex: this build talks only to its own kernel stand-in, not to Mathematica; "
            "%s will not install it in Mathematica. To use it from Mathematica, build it "
            "against Mathematica's MathLink developer kit: cmake "
            "-DQUORVEX_MATHLINK_SDK=<the kit's CompilerAdditions folder> (see \"Building "
            "against Mathematica's MathLink\" in README.md).\n",
            startupFileName);
#endif
    return 1;
}
