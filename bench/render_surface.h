// The three default lights of the program's OFF and DXF readers, for the
// reference program of the render and first-frame benchmarks.
#pragma once

static const double BENCH_LIGHT_POSITIONS[3][3] = {
    {1.85198, -1.79677, 1.44622}, {1.73331, -1.36661, 2.34114}, {0.769322, -1.63254, 2.34114}};
static const double BENCH_LIGHT_COLOURS[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
