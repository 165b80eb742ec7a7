// What the command-line tool asks of the system about the process itself:
// how many cores it may use, whether its standard error is a terminal, and
// how the C library's allocator treats large buffers.
#pragma once

namespace tarnwick {

// The number of cores this process may run on (at least 1): the default of -j.
unsigned availableCores();

// Whether standard error is a terminal (the progress line's default).
bool stderrIsTerminal();

// Makes the C library give freed buffers of a megabyte or more back to the
// system at once (glibc; nothing elsewhere). A setting of the whole process
// that cannot be undone: call it once, before any work, or not at all.
void giveLargeBuffersBack();

}  // namespace tarnwick
