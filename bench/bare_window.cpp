// The floor of the start-up benchmark: the least a Qt Widgets program does to put a window with
// content on the screen (a filled 1280 x 720 window with one line of text), started the way the
// client is. With VANTOR_TRACE_STARTUP=<file> it writes "<monotonic ns> frame bare" after each
// painted frame, as the client does.

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <time.h>

namespace {

void traceFrame() {
    static QFile file(qEnvironmentVariable("VANTOR_TRACE_STARTUP"));
    if (file.fileName().isEmpty())
        return;
    if (!file.isOpen() && !file.open(QIODevice::Append | QIODevice::Unbuffered))
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    file.write(QByteArray::number(qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec) +
               " frame bare\n");
}

class Window : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x0b, 0x0d, 0x12));
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Sign in"));
        if (windowHandle() && windowHandle()->isExposed() && !_pending) {
            // After the paint's flush, as the client's trace does.
            _pending = true;
            QTimer::singleShot(0, this, [this] {
                _pending = false;
                traceFrame();
            });
        }
    }

private:
    bool _pending = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Window window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.move(10, 10);
    window.resize(1280, 720);
    window.show();
    return QApplication::exec();
}
