/*
 * Builds the sign-in page, a hero panel beside a card whose stack holds three forms, and turns
 * Enter or a click on the button into the signal that belongs to the form shown. After
 * construction the owner drives the page through its setters: the links between password and key
 * only emit formRequested, and the form changes when setForm is called. syncForm derives titles,
 * button and focus from _shownForm, _recovery, _countdown and _busy, so code that changes one of
 * the first three calls it afterwards. chooseLayout shows or hides the hero by the window's width.
 */
#include "ui/pages/login_page.h"

#include "core/text.h"
#include "theme.h"
#include "ui/controls/ember_backdrop.h"
#include "ui/controls/glass_card.h"
#include "ui/controls/isolated_chip.h"
#include "ui/controls/labels.h"
#include "ui/controls/link_button.h"
#include "ui/controls/logo_image.h"
#include "ui/controls/vantor_btn.h"
#include "ui/controls/vantor_field.h"
#include "ui/pages/auth_layout.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>

#include <algorithm>

using namespace palette;
using namespace auth_layout;

namespace {

// Display lines at a line height of 1.05, drawn directly: a rich-text label would lay its
// document out during its first paint and then ask for a second one.
class Heading : public QLabel {
public:
    explicit Heading(const QString& text) : QLabel(text) { setTextFormat(Qt::PlainText); }

    // Each line takes a full lineStep() and the descent is added once at the end. With a font
    // height of 40 the step is 42, so two lines need 84 pixels plus the descent.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        int width = 0;
        const QStringList lines = text().split(QLatin1Char('\n'));
        for (const QString& line : lines)
            width = std::max(width, metrics.horizontalAdvance(line));
        return {width + 2, lineStep() * int(lines.size()) + metrics.descent()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        const int ascent = QFontMetrics(font()).ascent();
        // drawText at a point takes the baseline, not the top, so the first line starts one ascent
        // down; starting at 0 would put its letters above the widget.
        int y = ascent;
        for (const QString& line : text().split(QLatin1Char('\n'))) {
            p.drawText(0, y, line);
            y += lineStep();
        }
    }

private:
    int lineStep() const { return qRound(QFontMetrics(font()).height() * 1.05); }
};

// A pill of the hero's mock tab row; it never reacts.
class MiniTab : public QWidget {
public:
    MiniTab(bool active, QString label, QWidget* parent = nullptr)
        : QWidget(parent), _active(active), _label(std::move(label)) {
        // Set before anything is measured: sizeHint takes the width from this font and paintEvent
        // draws with it, so the two must agree.
        setFont(VantorTheme::uiFont(12, 600));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(_label) + 2 * 12, 28};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(r, r.height() / 2, r.height() / 2);
        if (_active)
            p.fillPath(path, withAlpha(primary(), 0x2E));
        p.setPen(QPen(_active ? withAlpha(primary(), 0x80) : hairline(), 1));
        p.drawPath(path);
        p.setPen(_active ? secondary() : mutedText());
        p.setFont(font());
        p.drawText(r, Qt::AlignCenter, _label);
    }

private:
    bool _active;
    QString _label;
};

// Decoration only: mouse events pass through the panel and its children. The stretches at both
// ends keep the content vertically centred whatever the height of the card beside it.
QWidget* hero(const QString& host) {
    auto* hero = new QWidget;
    hero->setObjectName(QStringLiteral("hero"));
    hero->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* col = new QVBoxLayout(hero);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addStretch(1);
    col->addWidget(new IsolatedChip, 0, Qt::AlignLeft);
    col->addSpacing(20);

    auto* heading = new Heading(QStringLiteral("Game servers.\nInstant control."));
    heading->setFont(VantorTheme::font(TextSlot::SmallDisplay));
    setLabelColor(heading, VantorTheme::color(TextSlot::SmallDisplay));
    col->addWidget(heading);
    col->addSpacing(16);

    auto* blurb = muted(QStringLiteral("The same ember shell as the panel — console, files, "
                                       "variables, backups. Isolated to your account on %1.")
                            .arg(host),
                        15);
    blurb->setMaximumWidth(520);
    col->addWidget(blurb);
    col->addSpacing(28);

    auto* mock = new QWidget;
    auto* mockCol = new QVBoxLayout(mock);
    mockCol->setContentsMargins(0, 0, 0, 0);
    mockCol->setSpacing(16);
    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(8);
    tabs->addWidget(new MiniTab(true, QStringLiteral("Console")));
    tabs->addWidget(new MiniTab(false, QStringLiteral("Files")));
    tabs->addWidget(new MiniTab(false, QStringLiteral("Variables")));
    tabs->addWidget(new MiniTab(false, QStringLiteral("Backups")));
    tabs->addStretch(1);
    mockCol->addLayout(tabs);
    auto* lines = vantorLabel(QStringLiteral("[Vantor] server process starting (Node 22)\n"
                                             "Listening on 0.0.0.0:25565"),
                              VantorTheme::consoleFont(13), consoleText());
    mockCol->addWidget(lines);
    auto* card = new GlassCard(mock, QMargins(18, 18, 18, 20));
    card->setMaximumWidth(560);
    col->addWidget(card);
    col->addStretch(1);
    return hero;
}

} // namespace

// The order matters. _form() creates the labels, fields and button that the lines after it fill
// in, and the setters and syncForm() use those pointers without a check. chooseLayout() comes last
// because it needs both _hero and _card.
LoginPage::LoginPage(bool busy, QString error, QString host, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(56);
    _hero = hero(host);
    _card = _form();
    _keyHelpText->setText(
        QStringLiteral("Keys are made on the panel's website: sign in at %1 in a browser, open "
                       "Account → API Credentials, create a key and paste it here.")
            .arg(host));
    // The hero takes the spare width and the card none, so the card keeps the width chooseLayout()
    // gives it.
    rowLayout->addWidget(_hero, 1);
    rowLayout->addWidget(_card, 0);

    outer->addWidget(new EmberBackdrop(centred(row, 1080, 24)));
    setBusy(busy);
    setError(std::move(error));
    syncForm();
    chooseLayout();
}

namespace {

// Stacks the widgets from the top. The stretch at the end takes up the height left over, which a
// form has when another page of the stack is taller, so the fields don't spread apart.
QWidget* column(std::initializer_list<QWidget*> widgets, int spacing) {
    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(spacing);
    for (QWidget* w : widgets)
        col->addWidget(w, 0, Qt::AlignTop);
    col->addStretch(1);
    return page;
}

LinkButton* link(const QString& text, const char* name) {
    auto* button = new LinkButton(text, secondary());
    button->setObjectName(QString::fromLatin1(name));
    button->setHorizontalPadding(0);
    return button;
}

} // namespace

// Creates the card with all three forms at once; switching only changes the page of the stack, so
// the typed user name, password and key survive it. Title, subtitle and several links start empty
// and get their texts from syncForm().
QWidget* LoginPage::_form() {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new LogoImage(44), 0, Qt::AlignLeft);
    col->addSpacing(18);
    _title = headline(QString());
    col->addWidget(_title);
    col->addSpacing(6);
    _subtitle = muted(QString());
    col->addWidget(_subtitle);
    col->addSpacing(22);

    _user = vantorField(QStringLiteral("Username or email"));
    _user->setObjectName(QStringLiteral("loginUser"));
    _password = vantorField(QStringLiteral("Password"));
    _password->setObjectName(QStringLiteral("loginPassword"));
    _password->setEchoMode(QLineEdit::Password);
    QWidget* passwordForm = column({_user, _password}, 12);

    // The key is a secret like a password: never shown as typed.
    _key = vantorField(QStringLiteral("API key"));
    _key->setObjectName(QStringLiteral("loginKey"));
    _key->setEchoMode(QLineEdit::Password);
    auto* help = link(QStringLiteral("Where do I find a key?"), "keyHelp");
    _keyHelpText = muted(QString(), 13);
    _keyHelpText->setObjectName(QStringLiteral("keyHelpText"));
    _keyHelpText->hide();
    // isHidden() reads the label's own flag, not whether it is on screen, so each click flips it:
    // shown on the first, hidden on the second.
    connect(help, &QAbstractButton::clicked, this,
            [this] { _keyHelpText->setVisible(_keyHelpText->isHidden()); });
    _keyNotKept = muted(QStringLiteral("This computer has no credential store the app can use: "
                                       "the key is kept only until you close the app."),
                        13);
    _keyNotKept->setObjectName(QStringLiteral("keyNotKept"));
    _keyNotKept->hide();
    QWidget* keyForm = column({_key, help, _keyHelpText, _keyNotKept}, 8);

    _code = vantorField(QStringLiteral("Six-digit code"));
    _code->setObjectName(QStringLiteral("loginCode"));
    // The field also takes recovery codes, so the limit can't be six characters.
    _code->setMaxLength(64);
    _codeHint = muted(QString(), 13);
    _toRecovery = link(QString(), "toRecovery");
    // What was typed is the other kind of code, so it is dropped with the switch. No signal goes
    // out; the owner learns the mode from codeSubmitted or recoveryMode().
    connect(_toRecovery, &QAbstractButton::clicked, this, [this] {
        _recovery = !_recovery;
        _code->clear();
        syncForm();
    });
    QWidget* codeForm = column({_codeHint, _code, _toRecovery}, 8);

    // The pages must be added in the order of the Form enumerators, because syncForm() uses
    // int(_shownForm) as the index: password 0, key 1, code 2.
    _forms = new QStackedWidget;
    _forms->addWidget(passwordForm);
    _forms->addWidget(keyForm);
    _forms->addWidget(codeForm);
    col->addWidget(_forms);

    _error = errorLine(QStringLiteral("loginError"));
    col->addSpacing(10);
    col->addWidget(_error);
    _captchaToKey = link(QStringLiteral("Sign in with an API key"), "captchaToKey");
    _captchaToKey->hide();
    connect(_captchaToKey, &QAbstractButton::clicked, this,
            [this] { Q_EMIT formRequested(Form::key); });
    col->addWidget(_captchaToKey, 0, Qt::AlignLeft);
    _notice = muted(QString(), 13);
    _notice->setObjectName(QStringLiteral("loginNotice"));
    _notice->hide();
    col->addWidget(_notice);
    col->addSpacing(10);

    _button = new VantorBtn(QStringLiteral("Login"));
    _button->setObjectName(QStringLiteral("loginButton"));
    connect(_button, &QAbstractButton::clicked, this, &LoginPage::submit);
    col->addWidget(_button);
    col->addSpacing(12);
    _switchForm = link(QString(), "toKeyForm");
    // From the password form this asks for the key form; from the key form and the code step alike
    // it leads back to the password.
    connect(_switchForm, &QAbstractButton::clicked, this, [this] {
        Q_EMIT formRequested(_shownForm == Form::password ? Form::key : Form::password);
    });
    col->addWidget(_switchForm, 0, Qt::AlignHCenter);
    col->addSpacing(8);

    auto* foot = new QHBoxLayout;
    foot->setContentsMargins(0, 0, 0, 0);
    auto* toRegister = link(QStringLiteral("Create account"), "toRegister");
    connect(toRegister, &QAbstractButton::clicked, this, &LoginPage::registerRequested);
    foot->addWidget(toRegister);
    foot->addStretch(1);
    foot->addWidget(vantorLabel(QStringLiteral("Vantor Hosting · game server control"),
                                VantorTheme::uiFont(12), mutedText()));
    col->addLayout(foot);

    // Enter in a field signs in, also while a sign-in is under way.
    for (VantorField* field : {_user, _password, _key, _code})
        connect(field, &QLineEdit::returnPressed, this, &LoginPage::submit);

    return new GlassCard(body, QMargins(28, 28, 28, 20));
}

// Both the button and Enter in any of the four fields end here. Only the fields of the form shown
// are read, so a key left in its hidden field is not sent along with a password.
void LoginPage::submit() {
    // The panel takes nothing until its countdown has run out.
    if (_countdown > 0)
        return;
    switch (_shownForm) {
    case Form::password:
        Q_EMIT loginRequested(trimWhite(_user->text()), _password->text());
        break;
    case Form::key:
        Q_EMIT keyLoginRequested(trimWhite(_key->text()));
        break;
    case Form::code:
        Q_EMIT codeSubmitted(trimWhite(_code->text()), _recovery);
        break;
    }
}

// Asking for the form already shown changes nothing, so a repeated call doesn't wipe a half-typed
// code.
void LoginPage::setForm(Form form) {
    if (form == _shownForm)
        return;
    if (form == Form::code) {
        // The code step always opens in authenticator mode. The flag is reset on entry and not on
        // leaving, so recoveryMode() means something only while the code form is shown.
        _recovery = false;
        _code->clear();
    }
    if (_shownForm == Form::code)
        _code->clear(); // a code is good once
    _shownForm = form;
    syncForm();
}

// Brings the widgets in line with the current state. It can be called at any time and any number
// of times, since it changes none of the state fields.
void LoginPage::syncForm() {
    _forms->setCurrentIndex(int(_shownForm));
    QString button;
    switch (_shownForm) {
    case Form::password:
        _title->setText(QStringLiteral("Login to continue"));
        _subtitle->setText(QStringLiteral("Sign in with your Vantor Hosting account."));
        button = QStringLiteral("Login");
        break;
    case Form::key:
        _title->setText(QStringLiteral("Sign in with an API key"));
        _subtitle->setText(QStringLiteral("A key from your panel account signs in without a "
                                          "password."));
        button = QStringLiteral("Sign in with key");
        break;
    case Form::code:
        _title->setText(QStringLiteral("Two-factor sign-in"));
        _subtitle->setText(QStringLiteral("Your account asks for a second step."));
        button = QStringLiteral("Verify");
        break;
    }
    _codeHint->setText(_recovery ? QStringLiteral("Enter one of the recovery codes you saved "
                                                  "when you turned on two-factor sign-in.")
                                 : QStringLiteral("Enter the six-digit code from your "
                                                  "authenticator app."));
    _code->setPlaceholderText(_recovery ? QStringLiteral("Recovery code")
                                        : QStringLiteral("123456"));
    _toRecovery->setText(_recovery ? QStringLiteral("Use a code from the app")
                                   : QStringLiteral("Use a recovery code"));
    _switchForm->setText(_shownForm == Form::password ? QStringLiteral("Sign in with an API key")
                         : _shownForm == Form::key    ? QStringLiteral("Use a password")
                                                      : QStringLiteral("Back to password sign-in"));
    // The object name follows the link's target, so a lookup by name must come after the form
    // change; in the code step it is "toPasswordForm" as well.
    _switchForm->setObjectName(_shownForm == Form::password ? QStringLiteral("toKeyForm")
                                                            : QStringLiteral("toPasswordForm"));
    // The countdown replaces the label of whichever form is shown. At 5 the button reads "Try
    // again in 5 s" and can't be used; at 0 the form's own label returns.
    if (_countdown > 0)
        button = QStringLiteral("Try again in %1 s").arg(_countdown);
    _button->setLabel(button);
    _button->setActionable(_countdown == 0);
    _button->setBusy(_busy);
    // isVisibleTo(this) tells whether the link would show once the page does; isVisible() would be
    // false on a page not yet shown and lose the link. Leaving the password form hides it for
    // good: coming back needs a new setCaptcha(true).
    _captchaToKey->setVisible(_captchaToKey->isVisibleTo(this) && _shownForm == Form::password);
    QWidget* focus = _shownForm == Form::key    ? static_cast<QWidget*>(_key)
                     : _shownForm == Form::code ? static_cast<QWidget*>(_code)
                                                : nullptr;
    // The password form leaves the focus where it is. On the other two the field is ready for
    // typing, also after a click on the recovery link took the focus away.
    if (focus && isVisible())
        focus->setFocus();
}

// The flag is stored as well as passed on, because syncForm() applies it to the button again.
void LoginPage::setBusy(bool busy) {
    _busy = busy;
    _button->setBusy(busy);
}

void LoginPage::setError(QString error) {
    _error->setText(error);
    _error->setVisible(!error.isEmpty());
}

// Asked for on another form, the link stays hidden and the request is not remembered. The error
// text is separate and comes through setError().
void LoginPage::setCaptcha(bool refused) {
    _captchaToKey->setVisible(refused && _shownForm == Form::password);
}

// The page runs no timer: the caller passes each new number, and must finish with 0 or submit()
// keeps refusing. A negative number counts as 0.
void LoginPage::setCountdown(int seconds) {
    if (seconds == _countdown)
        return;
    _countdown = std::max(0, seconds);
    syncForm();
}

void LoginPage::setNotice(QString notice) {
    _notice->setText(notice);
    _notice->setVisible(!notice.isEmpty());
}

void LoginPage::setKeyKept(bool kept) {
    _keyNotKept->setVisible(!kept);
}

// Asks for the hero's own flag, so the answer is right even before the page is on screen, when
// isVisible() would be false.
bool LoginPage::heroShown() const {
    return !_hero->isHidden();
}

void LoginPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    chooseLayout();
}

// The constructor may have measured before the page was placed in its final window, so the width
// is checked again on showing.
void LoginPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    chooseLayout();
}

// Goes by the width of the whole window, not of the page: at 900 the hero stands beside a card of
// 420 pixels, at 899 the card is alone.
void LoginPage::chooseLayout() {
    const bool wide = window()->width() >= kHeroFrom;
    _hero->setVisible(wide);
    if (wide) {
        _card->setFixedWidth(420);
    } else {
        // setFixedWidth() set both the minimum and the maximum, so both are released; otherwise
        // the card would stay at 420 after the window narrows.
        _card->setMinimumWidth(0);
        _card->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}
