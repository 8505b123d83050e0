#pragma once

// How the C library's heap treats large blocks. Only glibc is tuned; elsewhere these do nothing.
namespace heap {

// Large blocks (pictures, back buffers) go straight back to the system when freed. glibc
// otherwise raises this bound after the first large free, and the pictures of start-up's pages
// stay in the heap for the whole run. Called once at start.
void returnLargeBlocks();

// While one of these lives, freed blocks of up to some MiB stay with the process instead. The
// console pane's text is one buffer of a few MiB that the text engine copies and regrows every
// few thousand lines; given back each time, the next one is faulted in page by page, which on some
// machines takes longer than a frame. The last one to go gives the memory back.
class KeepLargeBlocks {
public:
    KeepLargeBlocks();
    ~KeepLargeBlocks();
    KeepLargeBlocks(const KeepLargeBlocks&) = delete;
    KeepLargeBlocks& operator=(const KeepLargeBlocks&) = delete;
};

} // namespace heap
