// Shared by the hardening tests: bytes placed at the very end of a readable
// page, with an unreadable page after them, so a read one byte too far ends
// the test with a fault even without a sanitizer.
#pragma once

#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

struct GuardedBytes {
    char *base;
    size_t mapped;
    char *data;  // the bytes; the page after them cannot be read
};

static inline GuardedBytes guardBytes(const std::string &bytes)
{
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    size_t pages = (bytes.size() + page - 1) / page + 1;
    GuardedBytes g;
    g.mapped = (pages + 1) * page;
    g.base =
        (char *)mmap(nullptr, g.mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(g.base, MAP_FAILED);
    EXPECT_EQ(mprotect(g.base + pages * page, page, PROT_NONE), 0);
    g.data = g.base + pages * page - bytes.size();
    memcpy(g.data, bytes.data(), bytes.size());
    return g;
}

static inline void releaseBytes(GuardedBytes *g) { munmap(g->base, g->mapped); }
