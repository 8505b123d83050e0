#include "clock.h"

#include <QElapsedTimer>

Clock steadyClock() {
    return [] {
        // One start for every user, so that times taken by different objects compare.
        static const QElapsedTimer started = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return started.elapsed();
    };
}

WallClock utcClock() {
    return [] { return QDateTime::currentDateTimeUtc(); };
}
