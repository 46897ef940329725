// Every heap block the process asks for, counted: malloc, calloc, realloc,
// memalign, posix_memalign, aligned_alloc and valloc are interposed (the
// program's own definitions win over the C library's for every shared
// library too), so libavcodec's and libcurl's blocks count as well as
// operator new's. Link CountingAllocator.cpp into the one program that
// uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace bench_alloc {

// Counting is off until started; it counts on every thread.
void start();
void stop();
// Blocks asked for since the last start().
std::uint64_t blocks();

// Who asks: while counting, the call stacks of up to `stacks` blocks, one
// in `every`, are kept too (0, the default, keeps none). Set before start().
void recordStacks(std::size_t stacks, std::size_t every = 1);
// The kept stacks, grouped, the most frequent first, each frame named by
// its library and symbol.
void printStacks(std::FILE* out, std::size_t groups = 12);

}  // namespace bench_alloc
