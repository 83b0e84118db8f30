// Scenes from fuzzed files through every scene writer, and the DXF and OFF
// results read back: whatever a reader lets into the scene, the writers must
// take without reading or writing past a buffer. First byte: the reader (as
// in fuzz_readers); the rest is the file.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "bench/fuzz/fuzz_common.h"
#include "formats/formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    int which = data[0] % 3;
    fuzzReadAs(which, data + 1, size - 1);
    if (polygonList)
        computeVertexNormals(polygonList);
    fuzzCheckScene();

    std::string base =
        std::string("/dev/shm/qx_fuzz_out_") + std::to_string(static_cast<int>(getpid()));
    std::string pov = base + ".pov", wrl = base + ".wrl", mf = base + ".3dmf", dxf = base + ".dxf",
                off = base + ".off";
    writePOVray(pov.c_str(), data[0] & 8, "p", "m");
    writeVRML(wrl.c_str(), data[0] & 16, data[0] & 32, "p", "m");
    write3DMF(mf.c_str(), data[0] & 64, data[0] & 128);
    writeDXF(dxf.c_str());
    writeOFF(off.c_str());

    fuzzResetScene();
    ReadDXF(dxf.c_str());
    fuzzCheckScene();
    fuzzResetScene();
    readOFF(off.c_str());
    fuzzCheckScene();
    fuzzResetScene();
    for (const std::string &p : {pov, wrl, mf, dxf, off})
        unlink(p.c_str());
    return 0;
}
