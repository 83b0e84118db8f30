// Throughput of our MathLink layer over a socket pair: a window picture as
// one real list (400 x 400 x 3 reals), and a surface sent as many small
// polygons the way graphics arrive from the kernel.
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>

#include <thread>

#include "bench/bench_common.h"
#include "platform/mathlink/ml_expr.h"
#include <mathlink.h>

int main()
{
    MLENV env = MLInitialize(nullptr);
    int fds[2];
    // A connected Unix stream socket pair. Each end is bidirectional, so each link reads and
    // writes on one descriptor: fds[0] is only written and fds[1] only read here.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 1;
    MLINK writer = mlOpenFds(env, fds[0], fds[0], nullptr);
    MLINK reader = mlOpenFds(env, fds[1], fds[1], nullptr);

    // Each picture is 400 x 400 x 3 = 480,000 reals. At 8 bytes a real that is 3.84 MB a picture
    // and 76.8 MB for all 20, the figure the MB/s line divides by the time.
    const int pictures = 20, values = 400 * 400 * 3;
    double *picture = static_cast<double *>(malloc(values * sizeof(double)));
    for (int i = 0; i < values; i++)
        picture[i] = (i % 256) / 255.0;
    double start = now();
    // The sender runs on its own thread so the reader drains the socket while it fills. Writing
    // all pictures first from this thread could stall once the socket buffer is full.
    std::thread sendPictures([&] {
        for (int k = 0; k < pictures; k++)
            MLPutRealList(writer, picture, values);
        MLFlush(writer);
    });
    for (int k = 0; k < pictures; k++) {
        double *v;
        long n;
        if (!MLGetRealList(reader, &v, &n) || n != values)
            return 1;
        MLReleaseRealList(reader, v, n);
    }
    // Joined before the clock stops, so the time covers the final flush as well as the last read.
    sendPictures.join();
    double t = now() - start;
    printf("pictures: %d x %d reals in %.3f s (%.1f MB/s)\n", pictures, values, t,
           pictures * static_cast<double>(values) * 8 / t / 1e6);

    const int polygons = 200000;
    start = now();
    std::thread sendPolygons([&] {
        // The surface goes as List[Polygon[List[p1, p2, p3, p4]], ...], each point a list of three
        // reals: 200,000 heads, 800,000 vertex lists.
        MLPutFunction(writer, "List", polygons);
        for (int k = 0; k < polygons; k++) {
            MLPutFunction(writer, "Polygon", 1);
            MLPutFunction(writer, "List", 4);
            for (int j = 0; j < 4; j++) {
                double p[3] = {static_cast<double>(k), static_cast<double>(j), 0.5};
                MLPutRealList(writer, p, 3);
            }
        }
        MLFlush(writer);
    });
    long count;
    if (!MLCheckFunction(reader, "List", &count) || count != polygons)
        return 1;
    for (int k = 0; k < polygons; k++) {
        const char *head;
        int nargs;
        long vertices;
        // The polygon's head is taken without checking its name. Only the inner List's length
        // decides how many vertex lists are read next.
        if (!MLGetFunction(reader, &head, &nargs) || !MLCheckFunction(reader, "List", &vertices))
            return 1;
        MLReleaseSymbol(reader, head);
        for (int j = 0; j < vertices; j++) {
            double *v;
            long n;
            if (!MLGetRealList(reader, &v, &n))
                return 1;
            MLReleaseRealList(reader, v, n);
        }
    }
    sendPolygons.join();
    t = now() - start;
    printf("polygons: %d quadrilaterals in %.3f s (%.2f us each)\n", polygons, t,
           t / polygons * 1e6);

    free(picture);
    MLDeinitialize(env);
    return 0;
}
