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
    fuzzReadAs(which, data + 1, size - 1);
    fuzzCheckScene();
    if (polygonList)
        computeVertexNormals(polygonList);
    fuzzResetScene();
    return 0;
}
