// The gate every file written passes (formats/files/protected_files.h),
// against the number of files it keeps: each texture file the session's
// exports wrote is one. First the gate alone and a whole opening of an
// output file (opened, then given up), with 0, 1,000 and 10,000 kept
// texture files recorded (with none the gate has nothing to look up); then
// a scene exported frame by frame as POV-Ray, a new texture each frame, the
// time per export over the first and the last 100 frames. The gate and the
// opening should stay flat, and so should the export whose texture files
// are moved away after each frame; where they all stay beside the scene,
// the folder's listing by the clean-up of killed writers' files grows with
// them.
//
// Usage: gate_bench [frames]; frames 2000 unless given. Writes its files
// under a scratch folder of TMPDIR (else /tmp), removed at the end: one
// small file per record and per frame's texture.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "formats/file_io.h"
#include "formats/files/protected_files.h"
#include "formats/formats.h"
#include "tests/scratch.h"
#include "tests/writers_scene.h"

using namespace wtest;

// Records kept texture files until there are `count`, each a file of its
// own in kept/.
static void keepTextures(const std::string &dir, int *recorded, int count)
{
    for (; *recorded < count; (*recorded)++) {
        std::string path = dir + "/kept/qxstex" + std::to_string(*recorded + 1) + ".png";
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            close(fd);
        int record = planExportedTexture(path.c_str(), *recorded + 1);
        if (record < 0) {
            fprintf(stderr, "out of memory\n");
            exit(1);
        }
        OutputFile placed = {};
        placed.folder = -1;
        keepExportedTexture(record, &placed);
    }
}

// Microseconds per call, the median of rounds of `calls` calls.
template <typename F> static double perCall(int calls, F call)
{
    std::vector<double> rounds;
    for (int round = 0; round < 5; round++) {
        double start = now();
        for (int i = 0; i < calls; i++)
            call();
        rounds.push_back((now() - start) / calls * 1e6);
    }
    return median(rounds, 0.0);
}

int main(int argc, char **argv)
{
    int frames = argc > 1 ? atoi(argv[1]) : 2000;
    if (frames < 200)
        frames = 200;
    ScratchDir scratch("qx_gate_bench_");
    if (scratch.path.empty() || mkdir((scratch / "kept").c_str(), 0755) != 0) {
        fprintf(stderr, "no scratch folder\n");
        return 1;
    }
    // The exports' texture files go beside the scene file, here.
    if (chdir(scratch.path.c_str()) != 0) {
        perror(scratch.path.c_str());
        return 1;
    }
    std::string target = scratch / "target.txt";

    printf("The gate of every file written, against the kept texture files it knows\n");
    printf("%10s %14s %22s\n", "records", "gate (us)", "open + give up (us)");
    int recorded = 0;
    double gateAtThousand = 0, openAtZero = 0, gate = 0, opening = 0;
    for (int count : {0, 1000, 10000}) {
        keepTextures(scratch.path, &recorded, count);
        gate = perCall(200, [&] {
            if (outputFileAllowed(target.c_str()) != 1)
                exit(1);
        });
        opening = perCall(200, [&] {
            OutputFile out;
            if (!openOutputFile(&out, target.c_str()))
                exit(1);
            discardOutputFile(&out, nullptr);
        });
        if (count == 0)
            openAtZero = opening;
        if (count == 1000)
            gateAtThousand = gate;
        printf("%10d %14.1f %22.1f\n", count, gate, opening);
    }
    printf("gate at 10,000 records against 1,000: %.2fx; opening against none: %.2fx\n",
           gate / gateAtThousand, opening / openAtZero);
    forgetProtectedFiles();

    // A textured triangle exported frame by frame, a new texture each frame:
    // with each frame's texture file moved away, only the gate's records
    // grow; with all kept, the folder grows too, and each first write of a
    // name lists the folder for what killed writers left there.
    resetScene();
    int a = point(0, 0, 0), b = point(1, 0, 0), c = point(0, 1, 0);
    polygon({a, b, c});
    printf("\nPOV-Ray export of a textured triangle, a new texture each frame (ms per export)\n");
    printf("%-32s %14s %14s %8s\n", "texture files", "frames 1-100", "last 100", "ratio");
    for (int keep = 0; keep < 2; keep++) {
        forgetProtectedFiles();
        std::string folder = scratch / (keep ? "kept-frames" : "moved-frames");
        if (mkdir(folder.c_str(), 0755) != 0 || chdir(folder.c_str()) != 0) {
            perror(folder.c_str());
            return 1;
        }
        std::vector<double> seconds;
        for (int frame = 0; frame < frames; frame++) {
            Texture2D *tex = texture(4);
            tex->pixels[0] = static_cast<unsigned char>(frame);
            free(sceneMapping);
            sceneMapping = mapping(MAP_PLANE, tex);
            double start = now();
            if (writePOVray("frame.pov", 0, "qxs", "qxm") != 0) {
                fprintf(stderr, "frame %d not written: %s\n", frame + 1, writeFailureCause());
                return 1;
            }
            seconds.push_back(now() - start);
            if (!keep)
                unlink(tex->exportName);
        }
        std::vector<double> first(seconds.begin(), seconds.begin() + 100),
            last(seconds.end() - 100, seconds.end());
        double early = median(first, 0.0) * 1e3, late = median(last, 0.0) * 1e3;
        printf("%-32s %14.3f %14.3f %7.2fx\n",
               keep ? "kept beside the scene" : "moved away after each frame", early, late,
               late / early);
    }
    return 0;
}
