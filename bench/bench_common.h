// What every benchmark uses: a monotonic clock, the median of repeated
// runs, and a shell command timed as a child.
#pragma once

#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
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

// A number field of the process's /proc/<pid>/status, such as "VmRSS" (in
// kB) or "voluntary_ctxt_switches"; -1 when it cannot be read.
static inline long procStatusField(pid_t pid, const char *field)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    FILE *f = fopen(path, "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    size_t length = strlen(field);
    while (fgets(line, sizeof line, f))
        if (strncmp(line, field, length) == 0 && line[length] == ':' &&
            sscanf(line + length + 1, "%ld", &value) == 1)
            break;
    fclose(f);
    return value;
}

// User plus system time of a finished child, in seconds.
static inline double cpuOf(const struct rusage &u)
{
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + u.ru_stime.tv_sec +
           u.ru_stime.tv_usec * 1e-6;
}

// Runs a shell command as a child; returns its wall time, or -1 when it did
// not end with status 0. peakMiB and cpuSeconds, when given, get its peak
// memory and processor time.
static inline double runShell(const std::string &command, double *peakMiB = nullptr,
                              double *cpuSeconds = nullptr)
{
    double start = now();
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    wait4(pid, &status, 0, &usage);
    double elapsed = now() - start;
    if (peakMiB)
        *peakMiB = usage.ru_maxrss / 1024.0;
    if (cpuSeconds)
        *cpuSeconds = cpuOf(usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return elapsed;
}
