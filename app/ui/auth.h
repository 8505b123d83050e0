#pragma once

// The sign-in and registration pages. Neither makes a request: they hand what the user typed to
// the controller, which passes back `busy` and `error`.

#include "ui/widgets.h"

#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;

// Sign-in. Object names: "loginUser", "loginPassword", "loginError", "loginButton",
// "toRegister", "hero".
class LoginPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeroFrom = 900;
    using OnLogin = std::function<void(QString user, QString password)>;

    LoginPage(bool busy, QString error, OnLogin onLogin, Action onRegister,
              QWidget* parent = nullptr);
    void setBusy(bool busy);
    void setError(QString error);
    bool heroShown() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* _form();
    void submit();
    void chooseLayout();

    OnLogin onLogin_;
    Action onRegister_;
    VantorField* user_;
    VantorField* password_;
    QLabel* error_;
    VantorBtn* button_;
    QWidget* hero_;
    QWidget* card_;
};

// Registration. Object names: "toLogin", "regFirst", "regLast", "regUsername", "regEmail",
// "regPassword", "regConfirm", "regTerms", "regError", "regButton".
class RegisterPage : public QWidget {
    Q_OBJECT
public:
    struct Registration {
        QString first, last, username, email, password;
    };
    using OnRegister = std::function<void(Registration)>;

    RegisterPage(bool busy, QString error, OnRegister onRegister, Action onLogin,
                 QWidget* parent = nullptr);
    void setBusy(bool busy);
    void setError(QString error);
    // The page's own check message ("" for none).
    const QString& ownError() const { return _error; }

private:
    void _go();
    void showError();

    OnRegister onRegister_;
    Action onLogin_;
    QString controllerError_;
    QString _error;
    VantorField *first_, *last_, *username_, *email_, *password_, *confirm_;
    QAbstractButton* terms_;
    QLabel* errorLabel_;
    VantorBtn* button_;
};
