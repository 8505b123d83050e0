#pragma once

// The registration page. It makes no request: it checks what the user typed, hands it on
// through its signal, and the controller passes back `busy` and `error`.

#include "app_export.h"

#include <QString>
#include <QWidget>

class QAbstractButton;
class QLabel;
class VantorBtn;
class VantorField;

// Object names: "toLogin", "regFirst", "regLast", "regUsername", "regEmail", "regPassword",
// "regConfirm", "regTerms", "regError", "regButton". `host` is the panel's host name, which the
// page names.
class VANTOR_APP_EXPORT RegisterPage : public QWidget {
    Q_OBJECT
public:
    struct Registration {
        QString first, last, username, email, password;
    };

    RegisterPage(bool busy, QString error, QString host, QWidget* parent = nullptr);
    void setBusy(bool busy);
    void setError(QString error);
    // The page's own check message ("" for none).
    const QString& ownError() const { return _error; }

Q_SIGNALS:
    // What passed the page's checks: texts trimmed of white space, the password as typed.
    void registrationRequested(const RegisterPage::Registration& registration);
    void loginRequested();

private:
    void _go();
    void showError();

    QString _controllerError;
    QString _error;
    VantorField *_first, *_last, *_username, *_email, *_password, *_confirm;
    QAbstractButton* _terms;
    QLabel* _errorLabel;
    VantorBtn* _button;
};
