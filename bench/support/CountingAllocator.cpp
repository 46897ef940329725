/*
 * Takes the place of the C allocation functions for the whole process and passes each call on to
 * glibc's own allocator. While counting is on, note() counts the call, tells library callers from
 * the rest by return address and may have keepStack() save the call stack. splitBy() and
 * recordStacks() set up what note() reads on any thread, so they come before start().
 * printStacks() names and groups the saved addresses; it allocates freely and so belongs after
 * stop(). Code reached from note() runs inside malloc and must not allocate without a guard
 * against re-entry.
 */
#include "bench/support/CountingAllocator.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern "C" {
// These are glibc's allocator under its internal names. The replacements below need them, since
// calling malloc() there would call itself.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void* __libc_valloc(std::size_t);
void __libc_free(void*);
}

namespace {

// These are constant-initialized, so a malloc made before main() already reads false here and is
// passed straight on.
std::atomic<bool> counting{false};
std::atomic<std::uint64_t> count{0};
std::atomic<std::uint64_t> libraryCount{0};

// The code of the libraries named to splitBy(): one address range each of
// their loaded, executable segments. Written before counting starts.
constexpr std::size_t kMaxRanges = 32;
struct Range {
  std::uintptr_t begin, end;
};
// Plain memory, read by note() on all threads without a lock, so it must not change while counting
// is on.
Range ranges[kMaxRanges];
std::size_t rangeCount = 0;

bool inLibraries(const void* caller) {
  const auto at = reinterpret_cast<std::uintptr_t>(caller);
  for (std::size_t i = 0; i < rangeCount; ++i)
    if (at >= ranges[i].begin && at < ranges[i].end) return true;
  return false;
}

// Kept stacks live in one static table: recording them must not allocate.
constexpr std::size_t kMaxStacks = 4096;
// The 24 innermost frames are saved, more than the ten printed, because the allocator's own frames
// at the top are dropped later.
constexpr int kDepth = 24;
struct Stack {
  void* frames[kDepth];
  int depth;
};
Stack stacks[kMaxStacks];
std::atomic<std::size_t> stackLimit{0};
std::atomic<std::size_t> stacksTaken{0};
std::atomic<std::size_t> stackEvery{1};
std::atomic<std::size_t> blocksSeen{0};
std::atomic<bool> stacksOfProgramOnly{false};
thread_local bool unwinding = false;  // backtrace() itself may allocate

// Saves one block in stackEvery: with 100, blocks 0, 100, 200 and so on. fetch_add gives each
// thread a slot of its own, so no lock is needed. stacksTaken keeps rising past the limit, which
// is why printStacks() takes the smaller of the two.
void keepStack() {
  // A malloc made by backtrace() comes back here through note(). The flag is per thread, so other
  // threads go on saving stacks meanwhile.
  if (unwinding) return;
  if (blocksSeen.fetch_add(1, std::memory_order_relaxed) % stackEvery.load(std::memory_order_relaxed) != 0) return;
  const std::size_t i = stacksTaken.fetch_add(1, std::memory_order_relaxed);
  if (i >= stackLimit.load(std::memory_order_relaxed)) return;
  unwinding = true;
  stacks[i].depth = backtrace(stacks[i].frames, kDepth);
  unwinding = false;
}

inline void note(const void* caller) {
  if (!counting.load(std::memory_order_relaxed)) return;
  count.fetch_add(1, std::memory_order_relaxed);
  const bool library = rangeCount > 0 && inLibraries(caller);
  if (library) libraryCount.fetch_add(1, std::memory_order_relaxed);
  if (stackLimit.load(std::memory_order_relaxed) > 0 && !(library && stacksOfProgramOnly.load(std::memory_order_relaxed)))
    keepStack();
}

// A frame as "library: function"; functions the dynamic table does not
// name (ours, linked in statically) are asked of addr2line. Printing only.
std::string frameName(void* address) {
  // Naming an address may start an addr2line process, so each address is looked up once. The map
  // has no lock: print from one thread.
  static std::map<void*, std::string> names;
  if (auto found = names.find(address); found != names.end()) return found->second;
  Dl_info info{};
  std::string name = "?";
  if (dladdr(address, &info)) {
    std::string path = info.dli_fname ? info.dli_fname : "?";
    std::string symbol = "?";
    if (info.dli_sname) {
      int status = 0;
      // The result is malloc'ed and is freed below. For a plain C name the call fails and returns
      // null, the raw symbol is used, and free(nullptr) does nothing.
      char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
      symbol = status == 0 && demangled ? demangled : info.dli_sname;
      std::free(demangled);
    } else {
      // The return address points past the call: ask for the byte before it.
      const auto offset = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase) - 1;
      char command[1200];
      std::snprintf(command, sizeof command, "addr2line -f -C -e '%s' 0x%zx 2>/dev/null", path.c_str(), std::size_t(offset));
      if (std::FILE* pipe = popen(command, "r")) {
        char line[1024];
        // With -f the first line is the function name; the file and line that follow are not read.
        if (std::fgets(line, sizeof line, pipe)) {
          symbol = line;
          symbol.erase(symbol.find_last_not_of("\n") + 1);
        }
        pclose(pipe);
      }
    }
    if (symbol.size() > 110) symbol = symbol.substr(0, 110) + "...";
    name = path.substr(path.rfind('/') + 1) + ": " + symbol;
  }
  return names[address] = name;
}

// The allocator's own frames and the C++ runtime's wrappers round malloc.
bool isAllocatorFrame(const std::string& name) {
  for (const char* own : {"keepStack", "note", ": malloc", ": calloc", ": realloc", "memalign", ": aligned_alloc",
                          ": valloc", "operator new"})
    if (name.find(own) != std::string::npos) return true;
  return false;
}

}  // namespace

namespace bench_alloc {

// Counting goes on last, after the counters are cleared and the unwinder is loaded, so neither the
// previous run nor the unwinder's own first blocks are counted.
void start() {
  count = 0;
  libraryCount = 0;
  stacksTaken = 0;
  blocksSeen = 0;
  if (stackLimit.load() > 0) {  // the unwinder loads itself on first use
    void* warm[2];
    unwinding = true;
    backtrace(warm, 2);
    unwinding = false;
  }
  counting = true;
}
void stop() { counting = false; }
std::uint64_t blocks() { return count.load(); }
std::uint64_t libraryBlocks() { return libraryCount.load(); }

void splitBy(std::initializer_list<const char*> names) {
  // The C callback takes one void pointer and its lambda cannot capture, so the names travel in
  // this struct.
  struct Ask {
    std::initializer_list<const char*> names;
  } ask{names};
  rangeCount = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        const auto& names = static_cast<Ask*>(data)->names;
        const char* path = info->dlpi_name ? info->dlpi_name : "";
        if (std::none_of(names.begin(), names.end(), [&](const char* n) { return std::strstr(path, n) != nullptr; }))
          return 0;
        // Segments that no longer fit in the table are left out, and their callers count as the
        // program's.
        for (int i = 0; i < info->dlpi_phnum && rangeCount < kMaxRanges; ++i) {
          const auto& h = info->dlpi_phdr[i];
          if (h.p_type != PT_LOAD || !(h.p_flags & PF_X)) continue;
          // Header addresses are relative to the load address: 0x7000 with a segment at 0x1000 of
          // size 0x500 gives 0x8000 up to, not including, 0x8500.
          ranges[rangeCount++] = {info->dlpi_addr + h.p_vaddr, info->dlpi_addr + h.p_vaddr + h.p_memsz};
        }
        return 0;
      },
      &ask);
}

void recordStacks(std::size_t n, std::size_t every, bool programOnly) {
  stackLimit = std::min(n, kMaxStacks);
  // keepStack() divides by this value, so 0 is raised to 1.
  stackEvery = std::max<std::size_t>(every, 1);
  stacksOfProgramOnly = programOnly;
}

void printStacks(std::FILE* out, std::size_t groups) {
  const std::size_t kept = std::min(stacksTaken.load(), stackLimit.load());
  std::map<std::vector<std::string>, std::size_t> grouped;
  for (std::size_t i = 0; i < kept; ++i) {
    std::vector<std::string> names;
    for (int f = 0; f < stacks[i].depth; ++f) {
      std::string name = frameName(stacks[i].frames[f]);
      // Allocator frames are skipped only until the first other frame; after that all names are
      // kept.
      if (names.empty() && isAllocatorFrame(name)) continue;
      names.push_back(name);
      if (names.size() == 10) break;
    }
    ++grouped[names];
  }
  std::vector<std::pair<std::size_t, const std::vector<std::string>*>> order;
  // Pointers to the map's keys stay valid because the map is not changed any more.
  for (auto& [names, n] : grouped) order.emplace_back(n, &names);
  std::sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first > b.first; });
  std::fprintf(out, "  %zu stacks kept (one block in %zu), %zu kinds\n", kept, std::size_t(stackEvery.load()),
               order.size());
  for (std::size_t g = 0; g < std::min(groups, order.size()); ++g) {
    std::fprintf(out, "  %zu x\n", order[g].first);
    for (auto& name : *order[g].second) std::fprintf(out, "      %s\n", name.c_str());
  }
}

}  // namespace bench_alloc

extern "C" {

// The return address is taken in the replacement itself, where it points into the code that asked
// for the block.
void* malloc(std::size_t size) noexcept {
  note(__builtin_return_address(0));
  return __libc_malloc(size);
}

void* calloc(std::size_t n, std::size_t size) noexcept {
  note(__builtin_return_address(0));
  return __libc_calloc(n, size);
}

// A realloc is a new block unless it only frees.
void* realloc(void* p, std::size_t size) noexcept {
  // realloc of a null pointer allocates, even for size 0, so it counts.
  if (size != 0 || !p) note(__builtin_return_address(0));
  return __libc_realloc(p, size);
}

// Frees are not counted: blocks() is the number of requests, not of live blocks.
void free(void* p) noexcept { __libc_free(p); }

void* memalign(std::size_t alignment, std::size_t size) noexcept {
  note(__builtin_return_address(0));
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  note(__builtin_return_address(0));
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  // An alignment of 24 is a multiple of 8 but no power of two (24 & 23 is 16), so it is refused
  // before it is counted.
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  note(__builtin_return_address(0));
  void* p = __libc_memalign(alignment, size);
  // The error is the return value, and *out stays untouched. For size 0 a null result is a
  // success.
  if (!p && size != 0) return ENOMEM;
  *out = p;
  return 0;
}

void* valloc(std::size_t size) noexcept {
  note(__builtin_return_address(0));
  return __libc_valloc(size);
}

}  // extern "C"
