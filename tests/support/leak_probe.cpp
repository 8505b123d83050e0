// Whether the sanitized run would catch a leak of ours: drops an allocation, asks LeakSanitizer,
// then frees it. Exits 1 when nothing is reported, that is when leak detection is off
// (detect_leaks=0) or a suppression covers our own code.

#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The only copy of the pointer, masked so that the leak checker cannot see the block from it.
constexpr std::uintptr_t kMask = 0x5a5a5a5a5a5a5a5aU;
std::uintptr_t masked = 0;

[[gnu::noinline]] void drop() {
    masked = reinterpret_cast<std::uintptr_t>(std::malloc(4096)) ^ kMask;
}

} // namespace

int main() {
    drop();
    const int reported = __lsan_do_recoverable_leak_check();
    std::free(reinterpret_cast<void*>(masked ^ kMask));
    if (reported == 0) {
        std::puts("leak_probe: the dropped block was not reported (leak detection off, or a "
                  "suppression covers our code)");
        return 1;
    }
    std::puts("leak_probe: the dropped block was reported");
    return 0;
}
