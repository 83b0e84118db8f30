// What every benchmark uses: a monotonic clock and the median of repeated
// runs.
#pragma once

#include <time.h>

#include <algorithm>
#include <vector>

// Seconds on the monotonic clock.
static inline double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// The middle value (the upper one of an even count); whenEmpty when there
// are none.
template <typename T> static inline T median(std::vector<T> values, T whenEmpty)
{
    if (values.empty())
        return whenEmpty;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
