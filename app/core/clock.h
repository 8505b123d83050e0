#pragma once

// The one clock of everything that waits or ages figures: milliseconds on a clock that only
// moves forward. An object that needs the time takes a Clock (tests hand it a simulated one)
// and starts with steadyClock().

#include <QDateTime>
#include <QtGlobal>

#include <functional>

using Clock = std::function<qint64()>;

Clock steadyClock();

// The date and time in UTC, for what is compared with the panel's own dates (Retry-After as an
// HTTP date, the end of a two-factor step). The same seam: tests hand in a simulated one.
using WallClock = std::function<QDateTime()>;

WallClock utcClock();
