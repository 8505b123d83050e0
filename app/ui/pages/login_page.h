#pragma once

// The sign-in page. It makes no request: it hands what the user typed on through its signals,
// and the controller passes back `busy` and `error`.

#include "app_export.h"

#include <QString>
#include <QWidget>

class QLabel;
class VantorBtn;
class VantorField;

// Object names: "loginUser", "loginPassword", "loginError", "loginButton", "toRegister", "hero".
// `host` is the panel's host name, which the hero names.
class VANTOR_APP_EXPORT LoginPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeroFrom = 900;

    LoginPage(bool busy, QString error, QString host, QWidget* parent = nullptr);
    void setBusy(bool busy);
    void setError(QString error);
    bool heroShown() const;

Q_SIGNALS:
    // The user name trimmed of white space, the password exactly as typed. Also while busy, from
    // Enter in either field.
    void loginRequested(const QString& user, const QString& password);
    void registerRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* _form();
    void submit();
    void chooseLayout();

    VantorField* _user;
    VantorField* _password;
    QLabel* _error;
    VantorBtn* _button;
    QWidget* _hero;
    QWidget* _card;
};
