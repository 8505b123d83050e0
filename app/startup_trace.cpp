/*
 * Appends timestamped lines to a trace file, for named steps and for painted frames. Both kinds go
 * through write(), which does nothing when no file is open. Frames are caught by an event filter
 * on the application, so watchFrames() needs the application object to exist.
 */
#include "startup_trace.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <time.h>

#include <memory>

namespace startup_trace {
namespace {

QFile* traceFile() {
    // Runs once, on first use: the variable is read and the file opened then, and a null result is
    // kept as well, so tracing stays off for the whole run.
    static const std::unique_ptr<QFile> file = []() -> std::unique_ptr<QFile> {
        const QString path = qEnvironmentVariable("VANTOR_TRACE_STARTUP");
        if (path.isEmpty())
            return nullptr;
        auto f = std::make_unique<QFile>(path);
        if (!f->open(QIODevice::Append | QIODevice::Unbuffered))
            return nullptr;
        return f;
    }();
    return file.get();
}

void write(const QByteArray& text) {
    QFile* file = traceFile();
    if (!file)
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345 ns become 12000000345.
    const qint64 ns = qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    file->write(QByteArray::number(ns) + ' ' + text + '\n');
}

// A frame reaches the screen when the repaint that painted it has flushed; a zero timer started
// from inside the paint runs after that flush. Paints into images (grab, render) do not count.
class FrameFilter : public QObject {
public:
    explicit FrameFilter(std::function<QString()> page) : _page(std::move(page)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // One repaint paints many widgets; the first starts the timer and the others are skipped
        // until it has fired, which gives one line per frame.
        if (event->type() != QEvent::Paint || _pending || !watched->isWidgetType())
            return false;
        QWidget* top = static_cast<QWidget*>(watched)->window();
        const QWindow* handle = top ? top->windowHandle() : nullptr;
        if (!top->isVisible() || !handle || !handle->isExposed())
            return false;
        _pending = true;
        QTimer::singleShot(0, this, [this] {
            _pending = false;
            write("frame " + (_page ? _page() : QString()).toUtf8());
        });
        return false;
    }

private:
    std::function<QString()> _page;
    bool _pending = false;
};

} // namespace

bool enabled() {
    return traceFile() != nullptr;
}

void mark(const char* label) {
    write(QByteArray("mark ") + label);
}

void watchFrames(std::function<QString()> page) {
    if (!enabled() || !QCoreApplication::instance())
        return;
    auto* filter = new FrameFilter(std::move(page));
    // The application owns the filter, and a timer still waiting is dropped along with it.
    filter->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

} // namespace startup_trace
