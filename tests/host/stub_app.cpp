// A stand-in for the application library: its entry writes what it received and what happened to
// its view into the JSON file named by VANTOR_STUB_RECORD, so tests can check the engine and the
// launcher from inside and from outside the process.
//   VANTOR_STUB_RESULT        the entry's return value (default 0)
//   VANTOR_STUB_CLOSE_ON_SHOW when set, closes the view's window as soon as it is shown
//   VANTOR_STUB_MIN_SIZE      a minimum width and height for the content, in logical pixels

#include "app_entry.h"

#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

class Recorder : public QObject {
public:
    Recorder(QWidget* view, QJsonObject record)
        : QObject(view),
          _view(view),
          _record(std::move(record)),
          _path(qEnvironmentVariable("VANTOR_STUB_RECORD")) {
        save();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !_shown) {
            _record["paintsBeforeShow"] = _record["paintsBeforeShow"].toInt() + 1;
            save();
        } else if (event->type() == QEvent::Show && watched == _view && !_shown) {
            _shown = true;
            QWidget* window = _view->window();
            _record["shownTitle"] = window->windowTitle();
            const QRect client = window->geometry();
            _record["shownClient"] =
                QJsonArray{client.x(), client.y(), client.width(), client.height()};
            _record["shownFrameOrigin"] =
                QJsonArray{window->frameGeometry().x(), window->frameGeometry().y()};
            _record["shownView"] =
                QJsonArray{_view->x(), _view->y(), _view->width(), _view->height()};
            save();
            if (qEnvironmentVariableIsSet("VANTOR_STUB_CLOSE_ON_SHOW"))
                QTimer::singleShot(0, window, [window] { window->close(); });
        }
        return false;
    }

private:
    void save() {
        if (_path.isEmpty())
            return;
        QFile file(_path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(QJsonDocument(_record).toJson());
    }

    QWidget* _view;
    QJsonObject _record;
    QString _path;
    bool _shown = false;
};

int enter(const VantorEntryContext* context, const char* entryName) {
    QJsonObject record;
    record["entry"] = QString::fromUtf8(entryName);
    record["argc"] = context->argc;
    record["argvIsNull"] = context->argv == nullptr;
    QJsonArray arguments;
    for (int i = 0; i < context->argc && context->argv; ++i)
        arguments.append(QString::fromUtf8(context->argv[i]));
    record["argv"] = arguments;
    record["assetPath"] = QString::fromUtf8(context->assetPath ? context->assetPath : "");
    record["viewSize"] = QJsonArray{context->view->width(), context->view->height()};
    record["viewHasParent"] = context->view->parentWidget() != nullptr;
    record["paintsBeforeShow"] = 0;

    // An opaque child over the whole view, as the real application has.
    auto* layout = new QVBoxLayout(context->view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* content = new QLabel(QStringLiteral("stub"), context->view);
    content->setObjectName(QStringLiteral("stubContent"));
    content->setAutoFillBackground(true);
    if (const int minimum = qEnvironmentVariableIntValue("VANTOR_STUB_MIN_SIZE"))
        content->setMinimumSize(minimum, minimum);
    layout->addWidget(content);

    auto* recorder = new Recorder(context->view, record);
    context->view->installEventFilter(recorder);
    content->installEventFilter(recorder);
    return qEnvironmentVariableIntValue("VANTOR_STUB_RESULT");
}

} // namespace

extern "C" {
__attribute__((visibility("default"))) int vantor_app_main(const VantorEntryContext* context) {
    return enter(context, "vantor_app_main");
}
__attribute__((visibility("default"))) int
vantor_stub_other_entry(const VantorEntryContext* context) {
    return enter(context, "vantor_stub_other_entry");
}
}
