// The start-up package file: a small Mathematica file in the current
// directory that installs the program under the path it was started by.
#include <stdio.h>
#include <string.h>

#include "formats/file_io.h"
#include "formats/files/failure.h"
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

// Checked as a whole when the file is committed.
static void writeTexts(FILE *file, const char *quotedPath)
{
    fprintf(file, startupHeaderText, startupFileName);
    fprintf(file, startupTitleText, QX_PROGRAM_NAME, QX_VERSION);
    fprintf(file, startupSystemText, "Linux", __DATE__);
    fprintf(file, startupInstallText, quotedPath);
    fputs(startupCloseText, file);
    fputs(startupEndText, file);
    fputs(startupTexturePathText, file);
}

int writeStartupPackage(const char *programPath)
{
    char quoted[2 * PROGRAM_PATH_SIZE];
    if (!quoteProgramPath(programPath ? programPath : "", quoted, sizeof quoted))
        return 0;

    // Written as every file is, through the gate (quorvex +qxcp -qxfile
    // Lumarix.m does not write over the scene it reads) and under a hidden
    // temporary name; but a symbolic link planted at the name is replaced,
    // not followed.
    OutputFile out;
    FILE *file = openOutputFileReplacingLink(&out, startupFileName);
    if (!file) {
        // A directory that takes no file: start as without +qxcp.
        if (strncmp(writeFailureCause(), NO_TEMPORARY_CAUSE, strlen(NO_TEMPORARY_CAUSE)) != 0)
            reportWriteFailure(startupFileName);
        return 0;
    }
    writeTexts(file, quoted);
    if (!commitOutputFile(&out)) {
        reportWriteFailure(startupFileName);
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
