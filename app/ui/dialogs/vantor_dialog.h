#pragma once

// VantorDialog is the program's modal dialog: surface background, a title in the text colour, a
// body, and a row of text-button actions at the bottom right. It goes when its owner goes. It never
// runs a nested event loop: run() opens it and completes with the result code when it has closed
// (also when it is destroyed with its owner, then with QDialog::Rejected).

#include "app_export.h"

#include <QDialog>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class LinkButton;
class QBoxLayout;
class QVBoxLayout;

class VANTOR_APP_EXPORT VantorDialog : public QDialog {
    Q_OBJECT
public:
    VantorDialog(QWidget* owner, const QString& title);
    QVBoxLayout* body() const { return _body; }
    // Adds a text button to the action row; a click closes the dialog with `result` unless
    // `result` is -1. Other work on a click connects to the button's clicked().
    LinkButton* addAction(const QString& text, int result);
    // Opens the dialog (window-modal over its owner) and completes when it has closed.
    // The completion resumes from the event loop, never from inside the dialog's destruction.
    QCoro::Task<int> run();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* _body;
    QBoxLayout* _actions;
};

// Test hook for every VantorDialog: called right after a dialog has opened, so a test can read
// it and answer it (accept(), reject(), click a button) at once or later. Empty: no hook.
namespace dialog_test {
using Handler = std::function<void(VantorDialog& dialog)>;
VANTOR_APP_EXPORT void setHandler(Handler handler);
} // namespace dialog_test
