// Every heap block the process asks for, counted: malloc, calloc, realloc,
// memalign, posix_memalign, aligned_alloc and valloc are interposed (the
// program's own definitions win over the C library's for every shared
// library too), so libavcodec's and libcurl's blocks count as well as
// operator new's. Link CountingAllocator.cpp into the one program that
// uses it.
#pragma once

#include <cstdint>

namespace bench_alloc {

// Counting is off until started; it counts on every thread.
void start();
void stop();
// Blocks asked for since the last start().
std::uint64_t blocks();

}  // namespace bench_alloc
