#pragma once

// The sign-in page. It makes no request: it hands what the user typed on through its signals,
// and the controller passes back `busy` and `error`.

#include "app_export.h"

#include <QString>
#include <QWidget>

class QLabel;
class QStackedWidget;
class LinkButton;
class VantorBtn;
class VantorField;

// Object names: "loginUser", "loginPassword", "loginError", "loginButton", "toRegister", "hero";
// the key form "loginKey", "keyHelp", "keyHelpText", "keyNotKept", "toKeyForm", "toPasswordForm";
// the code step "loginCode", "toRecovery"; "captchaToKey" beside a captcha refusal, "loginNotice".
// `host` is the panel's host name, which the hero names.
class VANTOR_APP_EXPORT LoginPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeroFrom = 900;
    enum class Form { password, key, code };

    LoginPage(bool busy, QString error, QString host, QWidget* parent = nullptr);
    void setBusy(bool busy);
    void setError(QString error);
    void setForm(Form form);
    Form form() const { return _shownForm; }
    // The error line is a captcha refusal: a link to the key form goes with it.
    void setCaptcha(bool refused);
    // Seconds until the panel takes sign-ins again; the button waits that long (0: not at all).
    void setCountdown(int seconds);
    // A remark above the button in the muted colour ("" for none).
    void setNotice(QString notice);
    // No credential store: the key form says the key is kept for this run only.
    void setKeyKept(bool kept);
    bool recoveryMode() const { return _recovery; }
    bool heroShown() const;

Q_SIGNALS:
    // The user name trimmed of white space, the password exactly as typed. Also while busy, from
    // Enter in either field.
    void loginRequested(const QString& user, const QString& password);
    void keyLoginRequested(const QString& key);
    // A six-digit code, or a recovery code when `recovery`.
    void codeSubmitted(const QString& code, bool recovery);
    void formRequested(LoginPage::Form form);
    void registerRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* _form();
    void submit();
    void chooseLayout();
    void syncForm();

    VantorField* _user;
    VantorField* _password;
    VantorField* _key;
    VantorField* _code;
    QLabel* _title;
    QLabel* _subtitle;
    QLabel* _codeHint;
    QLabel* _keyNotKept;
    QLabel* _keyHelpText;
    QLabel* _error;
    QLabel* _notice;
    LinkButton* _captchaToKey;
    LinkButton* _toRecovery;
    LinkButton* _switchForm;
    QStackedWidget* _forms;
    VantorBtn* _button;
    QWidget* _hero;
    QWidget* _card;
    Form _shownForm = Form::password;
    bool _recovery = false;
    bool _busy = false;
    int _countdown = 0;
};
