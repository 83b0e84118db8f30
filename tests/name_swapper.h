// A file name that keeps turning from a regular file into a pipe and back
// while a test has the program read it: a thread puts one and then the other
// under the name with rename(2), so that the name is always there and only
// what it leads to changes. A reader that looks at the name and then opens
// it again meets the pipe sooner or later, and with no writer its open waits
// for good.
#pragma once

#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

struct NameSwapper {
    std::string name, file, pipe, spare;
    std::atomic<bool> running{false};
    std::atomic<long> swaps{0};
    std::atomic<int> error{0};  // errno of a swap that failed: swapping stopped
    std::thread thread;

    // Starts swapping name between a copy of regular (a file that stays
    // where it is) and a new pipe beside name. Whether it started.
    bool start(const std::string &swapped, const std::string &regular)
    {
        name = swapped;
        file = regular;
        pipe = swapped + ".pipe";
        spare = swapped + ".next";
        if (mkfifo(pipe.c_str(), 0600) != 0 || link(file.c_str(), name.c_str()) != 0)
            return false;
        running = true;
        thread = std::thread([this] {
            const std::string *next[2] = {&pipe, &file};
            for (long i = 0; running; i++) {
                // A second name of the one to come, renamed over the name:
                // the swap itself is one step.
                if (link(next[i % 2]->c_str(), spare.c_str()) != 0 ||
                    rename(spare.c_str(), name.c_str()) != 0) {
                    error = errno;
                    break;
                }
                swaps++;
            }
        });
        return true;
    }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
        unlink(spare.c_str());
    }

    ~NameSwapper() { stop(); }
};
