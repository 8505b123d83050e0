#pragma once

// The one clock of everything that waits or ages figures: milliseconds on a clock that only
// moves forward. An object that needs the time takes a Clock (tests hand it a simulated one)
// and starts with steadyClock().

#include <QtGlobal>

#include <functional>

using Clock = std::function<qint64()>;

Clock steadyClock();
