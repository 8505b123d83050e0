/*
 * Lets the user pick files to upload or a path to save to, through one shared coroutine, run(). It
 * gives an empty list for a cancelled dialog, which chooseSavePath() turns into nullopt. A handler
 * set by a test answers before any dialog is made.
 */
#include "ui/dialogs/file_choice.h"

#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

#include <qcoro/qcorosignal.h>

namespace {

file_choice_test::Handler& handler() {
    static file_choice_test::Handler h;
    return h;
}

QCoro::Task<QStringList> run(QWidget* owner, bool save, QString suggested) {
    if (handler())
        co_return handler()(save, suggested);
    QPointer<QFileDialog> dialog(new QFileDialog(owner));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        // AnyFile accepts a name that does not exist yet, as a new download needs; ExistingFiles
        // below allows several files at once.
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
        dialog->selectFile(suggested);
        dialog->setWindowTitle(QStringLiteral("Download"));
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFiles);
        dialog->setWindowTitle(QStringLiteral("Upload"));
    }
    QStringList chosen;
    // The lambda writes into this coroutine's frame, which lives through the wait below.
    // Cancelling never emits filesSelected, so the list then stays empty.
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [&chosen](const QStringList& files) { chosen = files; });
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    co_return chosen;
}

} // namespace

namespace dialogs {

QCoro::Task<QStringList> chooseUploads(QWidget* owner) {
    return run(owner, false, QString());
}

QCoro::Task<std::optional<QString>> chooseSavePath(QWidget* owner, QString suggested) {
    const QStringList chosen = co_await run(owner, true, std::move(suggested));
    if (chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen.first();
}

} // namespace dialogs

namespace file_choice_test {
void setHandler(Handler h) {
    handler() = std::move(h);
}
} // namespace file_choice_test
