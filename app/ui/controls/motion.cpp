#include "ui/controls/motion.h"

#include <QVariantAnimation>

namespace motion {
namespace {
bool& flag() {
    static bool value = true;
    return value;
}
} // namespace

void setEnabled(bool enabled) {
    flag() = enabled;
}
bool enabled() {
    return flag();
}

void run(QVariantAnimation* animation) {
    if (flag()) {
        animation->start();
        return;
    }
    // Jump to the end and tell the listeners, as a finished animation would.
    animation->stop();
    animation->setCurrentTime(animation->totalDuration() < 0 ? 0 : animation->totalDuration());
    Q_EMIT animation->valueChanged(animation->endValue());
}
} // namespace motion
