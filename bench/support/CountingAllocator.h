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
#include <initializer_list>

namespace bench_alloc {

// Counting is off until started; it counts on every thread.
void start();
void stop();
// Blocks asked for since the last start().
std::uint64_t blocks();

// Blocks asked for directly by the shared libraries whose file names hold
// one of `names` (e.g. "libavcodec"): the caller of malloc is looked at, so
// a library's blocks are told from the program's own (operator new, the C
// library and the rest count as the program's). Set before start(); the
// libraries must be loaded by then.
void splitBy(std::initializer_list<const char*> names);
// Of blocks(), those of the libraries named to splitBy().
std::uint64_t libraryBlocks();

// Who asks: while counting, the call stacks of up to `stacks` blocks, one
// in `every`, are kept too (0, the default, keeps none); with
// `programOnly`, only of the blocks splitBy() does not give to a library.
// Set before start().
void recordStacks(std::size_t stacks, std::size_t every = 1, bool programOnly = false);
// The kept stacks, grouped, the most frequent first, each frame named by
// its library and symbol.
void printStacks(std::FILE* out, std::size_t groups = 12);

}  // namespace bench_alloc
