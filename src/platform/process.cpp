#include "platform/process.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#ifdef _WIN32
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX  // std::max, not the macro
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

#ifdef __linux__
#include <sched.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tarnwick {

unsigned availableCores() {
#ifdef __linux__
    // Affinity and cpusets may leave fewer cores than the machine has.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

double loadAverage() {
#ifdef _WIN32
    return -1;
#else
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
#endif
}

bool stderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

void showUtf8OnConsole() {
#ifdef _WIN32
    static UINT previous = 0;
    previous = GetConsoleOutputCP();
    if (previous == 0 || previous == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
    std::atexit([] { SetConsoleOutputCP(previous); });
#endif
}

void shareHeapsBetweenThreads(int heaps) {
#ifdef __GLIBC__
    // Left to itself, glibc gives each thread a heap of its own (up to eight
    // per core), each keeping what its thread freed.
    mallopt(M_ARENA_MAX, heaps < 1 ? 1 : heaps);
#else
    static_cast<void>(heaps);
#endif
}

}  // namespace tarnwick
