// Process-wide settings of the C allocator, made once at start-up.
#pragma once

namespace platform {

// Freed small blocks are merged with their neighbours at once instead of
// being held on per-size free lists (the per-thread caches stay). A program
// that parses and frees documents of hundreds of thousands of nodes would
// otherwise have whoever next asks for a large block merge all of them in
// one go, and freeing one large list cost a third of reading it. Safe to
// call more than once; call it before threads start.
void setUpAllocator();

// Hands the memory the C allocator holds freed back to the system
// (malloc_trim), soon, on a background queue; a call while one is pending
// adds nothing. For after a large structure was freed: the allocator keeps
// freed pages below live blocks, and those of other threads' arenas, until
// asked, so a dropped list would otherwise stay resident.
void giveBackFreedMemorySoon();

}  // namespace platform
