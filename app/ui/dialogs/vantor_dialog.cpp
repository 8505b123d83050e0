/*
 * Builds the modal dialog frame and turns its closing into an awaitable result. run() connects a
 * DialogLatch to both finished and destroyed, opens the dialog, calls the test hook if one is set,
 * and waits for the latch. The latch answers through a queued call, so the waiting code resumes
 * after the dialog's own signal handling has ended.
 */
#include "ui/dialogs/vantor_dialog.h"

#include "theme.h"
#include "ui/controls/labels.h"
#include "ui/controls/link_button.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>

#include <qcoro/qcorosignal.h>

namespace {

dialog_test::Handler& dialogHandler() {
    // Built on first use, so setHandler() works however early it is called.
    static dialog_test::Handler handler;
    return handler;
}

// Wakes the waiting coroutine from the event loop, never from inside the signal that closed
// or destroyed the dialog.
class DialogLatch : public QObject {
    Q_OBJECT
public:
    void post(int result) {
        // Until the queued call has run, the last result wins: a dialog accepted and then
        // destroyed before that reports Rejected. The call itself is queued once, so fired() comes
        // once.
        _result = result;
        if (_posted)
            return;
        _posted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                _done = true;
                Q_EMIT fired();
            },
            Qt::QueuedConnection);
    }
    bool done() const { return _done; }
    int result() const { return _result; }

Q_SIGNALS:
    void fired();

private:
    int _result = QDialog::Rejected;
    bool _posted = false;
    bool _done = false;
};

} // namespace

namespace dialog_test {
void setHandler(Handler handler) {
    dialogHandler() = std::move(handler);
}
} // namespace dialog_test

VantorDialog::VantorDialog(QWidget* owner, const QString& title)
    : QDialog(owner ? owner->window() : nullptr) {
    setWindowTitle(title);
    setMinimumWidth(340);
    setMaximumWidth(560);
    auto* outer = new QVBoxLayout(this);
    // The right margin is 16 so that the buttons can reach further out. The heading and the body
    // add 8 of their own, which makes 24 and matches the left side.
    outer->setContentsMargins(24, 22, 16, 14);
    outer->setSpacing(14);
    auto* heading = vantorLabel(title, VantorTheme::uiFont(20, 600), palette::text());
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setContentsMargins(0, 0, 8, 0);
    outer->addWidget(heading);
    _body = new QVBoxLayout;
    _body->setContentsMargins(0, 0, 8, 0);
    _body->setSpacing(10);
    outer->addLayout(_body);
    _actions = new QHBoxLayout;
    _actions->setSpacing(4);
    _actions->addStretch(1);
    outer->addSpacing(4);
    outer->addLayout(_actions);
    // Shown over the window, but it belongs to the page or tab that asked: when that goes (the
    // user moved on), so does the dialog, with no answer.
    if (owner != nullptr && owner != owner->window())
        connect(owner, &QObject::destroyed, this, [this] {
            // Hidden at once, because the deletion waits for the event loop. The deletion then
            // emits destroyed, which run() reports as Rejected.
            hide();
            deleteLater();
        });
}

LinkButton* VantorDialog::addAction(const QString& text, int result) {
    auto* button = new LinkButton(text, palette::secondary(), this);
    if (result != -1)
        connect(button, &QAbstractButton::clicked, this, [this, result] { done(result); });
    _actions->addWidget(button);
    return button;
}

QCoro::Task<int> VantorDialog::run() {
    DialogLatch latch;
    // Connected before open(), so a test hook that closes the dialog at once is noticed too.
    connect(this, &QDialog::finished, &latch, [&latch](int result) { latch.post(result); });
    connect(this, &QObject::destroyed, &latch, [&latch] { latch.post(QDialog::Rejected); });
    open();
    if (dialogHandler()) {
        // Called through a copy, so a handler that sets another one does not destroy itself while
        // it runs.
        dialog_test::Handler handler = dialogHandler();
        handler(*this);
    }
    // A hook that ran the event loop may have let fired() pass already; waiting for it then would
    // never end. From here on the dialog may be gone, so only the latch is read.
    if (!latch.done())
        co_await qCoro(&latch, &DialogLatch::fired);
    co_return latch.result();
}

void VantorDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette::surface());
}

#include "vantor_dialog.moc"
