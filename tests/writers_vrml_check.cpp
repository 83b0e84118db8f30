// Reads a VRML 2.0 file with Coin's VRML97 reader and reports every read
// error: exit status 0 only when the whole file was read without complaint.
#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/VRMLnodes/SoVRMLGroup.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/errors/SoDebugError.h>
#include <Inventor/errors/SoReadError.h>
#include <stdio.h>

static int problems = 0;

static void onError(const SoError *error, void *)
{
    problems++;
    fprintf(stderr, "%s\n", error->getDebugString().getString());
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s file.wrl\n", argv[0]);
        return 2;
    }
    SoDB::init();
    SoReadError::setHandlerCallback(onError, nullptr);
    SoDebugError::setHandlerCallback(onError, nullptr);
    SoInput in;
    if (!in.openFile(argv[1])) {
        fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    if (!in.isFileVRML2()) {
        fprintf(stderr, "not a VRML 2.0 file\n");
        return 1;
    }
    SoVRMLGroup *root = SoDB::readAllVRML(&in);
    if (!root) {
        fprintf(stderr, "read failed\n");
        return 1;
    }
    root->ref();
    printf("children %d\n", root->getNumChildren());
    root->unref();
    return problems ? 1 : 0;
}
