#pragma once

// Start-up timing for the start-up benchmark: with VANTOR_TRACE_STARTUP=<file> in the
// environment, one line per event is appended to that file: the monotonic clock in
// nanoseconds, then a label. Marks name the steps of start-up; "frame <page>" is written once
// per painted frame of a shown window, after its paint, with the page on screen. Without the
// variable nothing is recorded and nothing is installed.

#include <QString>

#include <functional>

namespace startup_trace {

bool enabled();
// One line "<ns> mark <label>".
void mark(const char* label);
// Records every painted frame from now on; `page` names what is on screen at that moment.
void watchFrames(std::function<QString()> page);

} // namespace startup_trace
