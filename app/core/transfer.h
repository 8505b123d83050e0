#pragma once

// A file streamed between this computer and a node's signed address (the panel hands the address
// out; the address carries its own token, so no cookie or key goes with it). Neither direction
// holds the file in memory: a download goes to disk as it arrives, an upload is read from disk as
// it is sent.
//
//     Transfer* t = Transfer::download(signedUrl, QStringLiteral("/home/me/world.zip"), owner);
//     connect(t, &Transfer::progressed, bar, ...);   // bytes so far, total (-1: not known)
//     connect(t, &Transfer::ended, owner, ...);      // t->state(), t->error()
//     t->cancel();                                   // any time; ends as Cancelled
//
// A transfer starts when it is made and ends exactly once: ended() is always emitted from the
// event loop, never from inside download()/upload() or cancel(). The owner deletes it (a parent
// does); deleting a running transfer aborts it without a signal, so a wait() under way then never
// resumes: a coroutine that awaits it must be bound to the same owner (runTask). From a slot of
// ended() (or code resumed by wait()) use deleteLater(), not delete.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

class Transfer : public QObject {
    Q_OBJECT
public:
    enum class State { Running, Done, Failed, Cancelled };

    // Saves the answer body at `destination` through a QSaveFile: the file there is replaced only
    // when the whole body has arrived; a failure or cancel leaves it as it was.
    static Transfer* download(const QUrl& url, const QString& destination,
                              QObject* parent = nullptr);
    // POSTs `localFile` as multipart/form-data: one part named `field` with the file name
    // `remoteName`, the way a node's upload address takes files.
    static Transfer* upload(const QUrl& url, const QString& localFile, const QString& remoteName,
                            QObject* parent = nullptr, const QByteArray& field = "files");

    ~Transfer() override;

    State state() const { return _state; }
    // Bytes of the file moved so far, and its size (-1 until the node says it).
    qint64 done() const { return _done; }
    qint64 total() const { return _total; }
    // Why it failed: the node's own message when it sent one, else the network's description.
    // Empty unless the state is Failed.
    const QString& error() const { return _error; }

    void cancel();
    // Completes when the transfer has ended (at once when it has).
    QCoro::Task<State> wait();

    // https, or http only on this computer, like the console socket.
    static bool isAcceptedUrl(const QUrl& url);

Q_SIGNALS:
    void progressed(qint64 done, qint64 total);
    void ended();

private:
    explicit Transfer(QObject* parent);
    void start(QNetworkReply* reply);
    void finish(State state, QString error = {});
    void failLater(QString error);
    void onReadyRead();
    void onFinished();
    void emitEnded();

    std::unique_ptr<QNetworkAccessManager> _network;
    QPointer<QNetworkReply> _reply;
    std::unique_ptr<QSaveFile> _file; // downloads only
    QByteArray _errorBody;            // the body of a refusal, kept small
    State _state = State::Running;
    QString _error;
    qint64 _done = 0;
    qint64 _total = -1;
    qint64 _fileSize = -1; // uploads: the local file's size, for progress in file bytes
    bool _refused = false; // the answer's status is an error: its body is not the file
    bool _ended = false;   // ended() has been emitted
};
