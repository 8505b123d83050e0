#include "core/heap.h"

#include <cstdlib> // says which C library this is
#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace heap {
namespace {

#ifdef __GLIBC__
constexpr int kReturnedFrom = 128 * 1024; // glibc's own starting bounds
constexpr int kKeptUpTo = 16 * 1024 * 1024;
constexpr int kKeptFreeTop = 32 * 1024 * 1024;
constexpr size_t kWarmed = 8 * 1024 * 1024; // about what a full scrollback's text is copied through
#endif

int keepers = 0; // the interface thread's only

} // namespace

void returnLargeBlocks() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, kReturnedFrom);
#endif
}

KeepLargeBlocks::KeepLargeBlocks() {
    if (keepers++ > 0)
        return;
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, kKeptUpTo);
    mallopt(M_TRIM_THRESHOLD, kKeptFreeTop);
    // Touched once now, while a page is being built anyway, rather than page by page in the
    // middle of a flood of output.
    if (void* warm = std::malloc(kWarmed)) {
        std::memset(warm, 0, kWarmed);
        asm volatile("" : : "r"(warm) : "memory"); // the writes are the point: keep them
        std::free(warm);
    }
#endif
}

KeepLargeBlocks::~KeepLargeBlocks() {
    if (--keepers > 0)
        return;
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, kReturnedFrom);
    mallopt(M_TRIM_THRESHOLD, kReturnedFrom);
    malloc_trim(0);
#endif
}

} // namespace heap
