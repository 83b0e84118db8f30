// The scene readers on arbitrary bytes. The first byte picks the reader
// (0: 3Script, 1: DXF, 2: OFF), the rest is the file.
#include <stddef.h>
#include <stdint.h>

#include "bench/fuzz/fuzz_common.h"
#include "formats/formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    int which = data[0] % 3;
    const char *path = fuzzWriteFile(data + 1, size - 1, which == 0 ? ".3s" : which == 1 ? ".dxf" : ".off");
    fuzzResetScene();
    setReaderDefaults();
    if (which == 0)
        read3Script(path);
    else if (which == 1)
        ReadDXF(path);
    else
        readOFF(path);
    fuzzCheckScene();
    if (polygonList)
        computeVertexNormals(polygonList);
    fuzzResetScene();
    return 0;
}
