#pragma once

// How the C library's heap treats large blocks. Only glibc is tuned; elsewhere this does nothing.
namespace heap {

// Large blocks (pictures, back buffers) go straight back to the system when freed. glibc
// otherwise raises this bound after the first large free, and the pictures of start-up's pages
// stay in the heap for the whole run. Called once at start.
void returnLargeBlocks();

} // namespace heap
