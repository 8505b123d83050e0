#include "core/heap.h"

#include <cstdlib> // says which C library this is
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace heap {

void returnLargeBlocks() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 128 * 1024); // glibc's own starting bound, held
#endif
}

} // namespace heap
