// What the command-line tool asks of the system about the process itself:
// how many cores it may use, whether its standard error is a terminal, what
// its console shows, and how the C library's allocator treats large buffers.
#pragma once

namespace tarnwick {

// The number of cores this process may run on (at least 1): the default of -j.
unsigned availableCores();

// How busy the machine is: the threads ready to run, averaged over the last
// minute (the load average), or a negative value where the system does not
// say (Windows).
double loadAverage();

// Whether standard error is a terminal (the progress line's default).
bool stderrIsTerminal();

// On Windows, makes the console show the UTF-8 this tool prints, until the
// program exits (the console's code page outlives the program: the one it had
// comes back at exit); nothing elsewhere, where terminals take UTF-8 as it is.
void showUtf8OnConsole();

// Makes the C library's allocator keep at most `heaps` heaps (1 or more)
// for all threads (glibc's arenas; nothing elsewhere), so that a buffer one
// worker frees is used again by the next that asks instead of staying in
// that worker's own heap. A setting of the whole process that cannot be
// undone: call it once, before any thread is started, or not at all.
void shareHeapsBetweenThreads(int heaps);

}  // namespace tarnwick
