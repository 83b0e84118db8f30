// The scene readers with the fuzzed bytes just around the end of the text
// reader's first read chunk: comment or blank lines come first, so lines,
// numbers and line ends of the input straddle the refill. The chunk is made
// 4 KiB instead of 1 MiB, the same refills in a file a run can afford. The
// first byte picks the reader (as in fuzz_readers), the second the offset.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "bench/fuzz/fuzz_common.h"
#include "formats/formats.h"
#include "formats/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    int which = data[0] % 3;
    fuzzShowReader(which, data + 2, size - 2);
    textReadChunk = 4096;
    static std::string padding[3];
    std::string &pad = padding[which];
    if (pad.empty()) {
        std::string line(63, which == 0 ? '%' : which == 1 ? ' ' : '#');
        line += '\n';
        if (which == 2)
            pad = "OFF\n";
        while (pad.size() + line.size() <= textReadChunk - 256)
            pad += line;
    }
    std::string text = pad + std::string(data[1], which == 1 ? ' ' : '\n');
    text.append(reinterpret_cast<const char *>(data) + 2, size - 2);
    fuzzReadFileAs(which, reinterpret_cast<const unsigned char *>(text.data()), text.size());
    fuzzCheckScene();
    fuzzResetScene();
    return 0;
}
