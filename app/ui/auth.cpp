/*
 * Builds the two signed-out pages as widget trees and turns clicks and the Enter key into calls to
 * callbacks given at construction. Input runs from the fields through submit() or _go() to the
 * callback, and the outcome comes back through setBusy() and setError(). Both constructors call
 * those two last, because they write to widgets that the form-building code must have created
 * first. The sign-in page forwards what was typed without checking it, while registration runs its
 * own checks and lets their message hide the controller's. The sign-in page also rearranges itself
 * by window width.
 */
#include "auth.h"

#include "core/json_read.h"
#include "core/panel_config.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

using namespace palette;

namespace {

// `content` centred in the page, at most `maxWidth` wide, vertically centred.
QWidget* centred(QWidget* content, int maxWidth, int margin) {
    // Returned without a parent, so the caller must place it in one. `content` becomes a child of
    // this page once its row joins the column.
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    // The content takes the width first, up to its maximum; the spacers share what is left.
    row->addStretch(0);
    // With a maximum of 1080 and margins of 24, a page 1400 wide has 1352 inside: the content gets
    // 1080 and 136 stays free on each side. A page 1000 wide gives the content all 952.
    content->setMaximumWidth(maxWidth);
    row->addWidget(content, 1);
    row->addStretch(0);
    column->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    return page;
}

// Starts hidden, since a hidden label takes no room in the layout; the pages' setError paths show
// it once there is text.
QLabel* errorLine(const QString& objectName) {
    auto* label = vantorLabel(QString(), VantorTheme::uiFont(13, 500), danger());
    label->setObjectName(objectName);
    label->setWordWrap(true);
    // Lets the user select the message and copy it.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->hide();
    return label;
}

QLabel* headline(const QString& text) {
    return vantorLabel(text, TextSlot::MediumHeadline);
}

QLabel* muted(const QString& text, int size = 14) {
    auto* label = vantorLabel(text, VantorTheme::uiFont(size), mutedText());
    // Without wrapping, a long sentence would force its full width on the card as a minimum.
    label->setWordWrap(true);
    return label;
}

// A pill of the hero's mock tab row; it never reacts.
class MiniTab : public QWidget {
public:
    MiniTab(bool active, QString label, QWidget* parent = nullptr)
        : QWidget(parent), active_(active), label_(std::move(label)) {
        // The font has to be set on the widget itself, because sizeHint() measures the label with
        // fontMetrics().
        setFont(VantorTheme::uiFont(12, 600));
        // Fixed in both directions, so the row cannot stretch or squeeze the pill away from its
        // sizeHint().
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        // Twelve pixels of padding on each side of the text: a label 50 wide gives a pill of 74 by
        // 28.
        return {fontMetrics().horizontalAdvance(label_) + 2 * 12, 28};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A stroke one pixel wide is centred on its path, so the half-pixel inset puts it on whole
        // pixels and keeps it inside the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        // A radius of half the height makes the ends full semicircles: 13.5 for the inset height
        // of 27.
        path.addRoundedRect(r, r.height() / 2, r.height() / 2);
        if (active_)
            p.fillPath(path, withAlpha(primary(), 0x2E));
        // The outline goes on after the fill, which would otherwise cover its inner half.
        p.setPen(QPen(active_ ? withAlpha(primary(), 0x80) : hairline(), 1));
        p.drawPath(path);
        p.setPen(active_ ? secondary() : mutedText());
        p.setFont(font());
        p.drawText(r, Qt::AlignCenter, label_);
    }

private:
    bool active_;
    QString label_;
};

QWidget* hero() {
    auto* hero = new QWidget;
    hero->setObjectName(QStringLiteral("hero"));
    // Covers the children too, so clicks and hovering pass through the whole hero, mock tabs
    // included.
    hero->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* col = new QVBoxLayout(hero);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addStretch(1);
    col->addWidget(new IsolatedChip, 0, Qt::AlignLeft);
    col->addSpacing(20);

    // Two lines at the display size; line height 1.05.
    auto* heading = new QLabel;
    // Set explicitly because the line break and the line height below are markup that plain text
    // would show literally.
    heading->setTextFormat(Qt::RichText);
    heading->setFont(VantorTheme::font(TextSlot::SmallDisplay));
    setLabelColor(heading, VantorTheme::color(TextSlot::SmallDisplay));
    heading->setText(QStringLiteral("<div style=\"line-height:105%\">Game servers.<br>"
                                    "Instant control.</div>"));
    col->addWidget(heading);
    col->addSpacing(16);

    // The host is read once, when the page is built.
    auto* blurb = muted(QStringLiteral("The same ember shell as the panel — console, files, "
                                       "variables, backups. Isolated to your account on %1.")
                            .arg(panel_config::host()),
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
    // Takes up the spare width, so the pills stay together on the left.
    tabs->addStretch(1);
    mockCol->addLayout(tabs);
    // Fixed sample text for the mock console; no server is read for it.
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

// The terms box: a check box drawn in the primary colour when ticked, with a wrapped label to
// its right; a click anywhere on it toggles.
class TermsBox : public QAbstractButton {
public:
    TermsBox(QString text, QWidget* parent = nullptr) : QAbstractButton(parent) {
        // Kept as the button's own text, which both heightForWidth() and paintEvent() read, so
        // measuring and drawing use the same string.
        setText(text);
        setCheckable(true);
        setFont(VantorTheme::uiFont(13));
        setCursor(Qt::PointingHandCursor);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The label wraps, so the height depends on the width given; this flag and
        // hasHeightForWidth() tell the layout to ask for it.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Measures the text in the width left beside the box: 360 leaves 330. The floor of 1 keeps
        // the rectangle valid when the widget is narrower than the text's offset.
        const QRect text = fontMetrics().boundingRect(
            QRect(0, 0, std::max(1, width - kTextX), 10000), Qt::TextWordWrap, this->text());
        return std::max(kBox + 4, text.height() + 4);
    }
    QSize sizeHint() const override { return {360, heightForWidth(360)}; }
    QSize minimumSizeHint() const override { return {120, heightForWidth(120)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFontMetrics fm = fontMetrics();
        // Centres the box on the first line of text, which starts at y = 2, so it stays at the top
        // beside a label of several lines. With a line height of 16 the box starts at y = 1.
        const QRectF box(1, 2 + (fm.height() - kBox) / 2.0, kBox, kBox);
        QPainterPath path;
        path.addRoundedRect(box, 4, 4);
        if (isChecked()) {
            p.fillPath(path, primary());
            QPen tick(onPrimary(), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(tick);
            // The tick's points are offsets from the box's corner and fit its 18 pixel side;
            // changing kBox means changing them too.
            const QPointF o = box.topLeft();
            const QPointF points[] = {o + QPointF(4.2, 9.2), o + QPointF(7.6, 12.6),
                                      o + QPointF(13.8, 5.6)};
            p.drawPolyline(points, 3);
        } else {
            // An unticked box shows focus by the colour of its outline.
            p.setPen(QPen(hasFocus() ? secondary() : mutedText(), 1.6));
            p.drawPath(path);
        }
        // A ticked box is a plain fill with no outline to recolour, so focus gets a separate ring.
        if (hasFocus() && isChecked()) {
            p.setPen(QPen(secondary(), 1));
            p.drawRoundedRect(box.adjusted(-2, -2, 2, 2), 5, 5);
        }
        p.setPen(mutedText());
        p.setFont(font());
        // The offset, width and wrapping must match heightForWidth(), or the text could wrap into
        // more lines than the height allows for.
        p.drawText(QRect(kTextX, 2, width() - kTextX, height() - 2),
                   Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text());
    }

private:
    static constexpr int kBox = 18;
    static constexpr int kTextX = kBox + 12;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// LoginPage

LoginPage::LoginPage(bool busy, QString error, OnLogin onLogin, Action onRegister, QWidget* parent)
    : QWidget(parent), onLogin_(std::move(onLogin)), onRegister_(std::move(onRegister)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(56);
    // The hero and the form must exist before the calls at the end: setBusy() uses button_,
    // setError() uses error_, and chooseLayout() uses hero_ and card_.
    hero_ = hero();
    card_ = _form();
    // The hero takes the width the card leaves: at the full 1080, with the gap of 56 and a card of
    // 420, that is 604.
    rowLayout->addWidget(hero_, 1);
    rowLayout->addWidget(card_, 0);

    outer->addWidget(new EmberBackdrop(centred(row, 1080, 24)));
    setBusy(busy);
    setError(std::move(error));
    chooseLayout();
}

QWidget* LoginPage::_form() {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new LogoImage(44), 0, Qt::AlignLeft);
    col->addSpacing(18);
    col->addWidget(headline(QStringLiteral("Login to continue")));
    col->addSpacing(6);
    col->addWidget(muted(QStringLiteral("Sign in with your Vantor Hosting account.")));
    col->addSpacing(22);

    user_ = vantorField(QStringLiteral("Username or email"));
    user_->setObjectName(QStringLiteral("loginUser"));
    col->addWidget(user_);
    col->addSpacing(12);
    password_ = vantorField(QStringLiteral("Password"));
    password_->setObjectName(QStringLiteral("loginPassword"));
    password_->setEchoMode(QLineEdit::Password);
    col->addWidget(password_);

    error_ = errorLine(QStringLiteral("loginError"));
    col->addSpacing(10);
    col->addWidget(error_);
    col->addSpacing(10);

    button_ = new VantorBtn(QStringLiteral("Login"), [this] { submit(); });
    button_->setObjectName(QStringLiteral("loginButton"));
    col->addWidget(button_);
    col->addSpacing(14);

    auto* foot = new QHBoxLayout;
    foot->setContentsMargins(0, 0, 0, 0);
    auto* toRegister = new LinkButton(QStringLiteral("Create account"), secondary(), [this] {
        if (onRegister_) {
            // Called through a local copy, so the function stays alive even if the call destroys
            // this page and its members. Nothing after the call may touch the page.
            Action act = onRegister_;
            act();
        }
    });
    toRegister->setObjectName(QStringLiteral("toRegister"));
    toRegister->setHorizontalPadding(0);
    foot->addWidget(toRegister);
    foot->addStretch(1);
    foot->addWidget(vantorLabel(QStringLiteral("Vantor Hosting · game server control"),
                                VantorTheme::uiFont(12), mutedText()));
    col->addLayout(foot);

    // Enter in either field signs in, also while a sign-in is under way.
    connect(user_, &QLineEdit::returnPressed, this, [this] { submit(); });
    connect(password_, &QLineEdit::returnPressed, this, [this] { submit(); });

    return new GlassCard(body, QMargins(28, 28, 28, 20));
}

// Empty fields are passed on like any others; refusing them is left to the callback.
void LoginPage::submit() {
    if (!onLogin_)
        return;
    OnLogin login = onLogin_;
    // The user name is trimmed, but the password goes exactly as typed, since spaces can be part
    // of it.
    login(trimWhite(user_->text()), password_->text());
}

void LoginPage::setBusy(bool busy) {
    // The fields stay editable and keep their text while busy.
    button_->setBusy(busy);
}

void LoginPage::setError(QString error) {
    error_->setText(error);
    // An empty string hides the line again, which is how an old error is cleared.
    error_->setVisible(!error.isEmpty());
}

bool LoginPage::heroShown() const {
    // Asks whether the hero was explicitly hidden, not whether it is on screen, so the answer
    // follows chooseLayout() even before the window is shown.
    return !hero_->isHidden();
}

void LoginPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    chooseLayout();
}

void LoginPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // In the constructor the page may not be inside its final window yet, so the width tested
    // there can be wrong; showing it repeats the choice.
    chooseLayout();
}

void LoginPage::chooseLayout() {
    // Judged by the whole window, not this page, and the limit is inclusive: 900 shows the hero,
    // 899 hides it.
    const bool wide = window()->width() >= kHeroFrom;
    hero_->setVisible(wide);
    if (wide) {
        card_->setFixedWidth(420);
    } else {
        // setFixedWidth() sets both the minimum and the maximum, so both must be released or the
        // card would stay 420 wide after the window shrinks.
        card_->setMinimumWidth(0);
        card_->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

// ---------------------------------------------------------------------------------------------
// RegisterPage

RegisterPage::RegisterPage(bool busy, QString error, OnRegister onRegister, Action onLogin,
                           QWidget* parent)
    : QWidget(parent), onRegister_(std::move(onRegister)), onLogin_(std::move(onLogin)) {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* back = new LinkButton(QStringLiteral("← Sign in"), secondary(), [this] {
        if (onLogin_) {
            // A local copy, as on the sign-in page: the call may replace this page.
            Action act = onLogin_;
            act();
        }
    });
    back->setObjectName(QStringLiteral("toLogin"));
    back->setHorizontalPadding(0);
    col->addWidget(back, 0, Qt::AlignLeft);
    col->addSpacing(12);
    col->addWidget(new LogoImage(48), 0, Qt::AlignLeft);
    col->addSpacing(16);
    col->addWidget(headline(QStringLiteral("Create your account")));
    col->addSpacing(6);
    col->addWidget(
        muted(QStringLiteral("Isolated to %1. Your servers only.").arg(panel_config::host())));
    col->addSpacing(20);

    auto field = [](const QString& label, const char* name) {
        auto* f = vantorField(label);
        f->setObjectName(QString::fromLatin1(name));
        return f;
    };
    first_ = field(QStringLiteral("First name"), "regFirst");
    last_ = field(QStringLiteral("Last name"), "regLast");
    username_ = field(QStringLiteral("Username"), "regUsername");
    email_ = field(QStringLiteral("Email"), "regEmail");
    password_ = field(QStringLiteral("Password"), "regPassword");
    confirm_ = field(QStringLiteral("Confirm password"), "regConfirm");
    password_->setEchoMode(QLineEdit::Password);
    confirm_->setEchoMode(QLineEdit::Password);

    auto* names = new QHBoxLayout;
    names->setSpacing(12);
    names->addWidget(first_, 1);
    names->addWidget(last_, 1);
    col->addLayout(names);
    for (VantorField* f : {username_, email_, password_, confirm_}) {
        col->addSpacing(12);
        col->addWidget(f);
    }
    col->addSpacing(16);
    terms_ = new TermsBox(
        QStringLiteral("I agree to the Terms — no abuse, no card testing, no VPS-like services."));
    terms_->setObjectName(QStringLiteral("regTerms"));
    col->addWidget(terms_);

    errorLabel_ = errorLine(QStringLiteral("regError"));
    col->addSpacing(10);
    col->addWidget(errorLabel_);
    col->addSpacing(12);

    button_ = new VantorBtn(QStringLiteral("Create account"), [this] { _go(); });
    button_->setObjectName(QStringLiteral("regButton"));
    col->addWidget(button_);
    col->addSpacing(24); // room for the button's glow, which the card would otherwise cut

    // The small bottom margin adds to the 24 left under the button, making 30 in all.
    auto* card = new GlassCard(body, QMargins(28, 20, 28, 6));

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content fill the viewport, so centred() has spare height to share out; when the
    // form is taller than the window, it scrolls instead.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = centred(card, 520, 24);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new EmberBackdrop(scroll));

    setBusy(busy);
    setError(std::move(error));
}

void RegisterPage::setBusy(bool busy) {
    button_->setBusy(busy);
}

void RegisterPage::setError(QString error) {
    // Stored even while one of the page's own messages is showing; it appears once that message is
    // cleared.
    controllerError_ = std::move(error);
    showError();
}

void RegisterPage::showError() {
    // The page's own check wins: with both set, the controller's text stays hidden but is not
    // lost.
    const QString& shown = _error.isEmpty() ? controllerError_ : _error;
    errorLabel_->setText(shown);
    errorLabel_->setVisible(!shown.isEmpty());
}

void RegisterPage::_go() {
    // Clears the last check's message first, so a corrected form does not fail on it below. Until
    // a new check fails, the controller's last error shows again.
    _error.clear();
    showError();
    if (!terms_->isChecked()) {
        _error = QStringLiteral("Accept the terms to create an account.");
    } else if (password_->text() != confirm_->text()) {
        // Tested before the length, so two different short passwords are reported as a mismatch.
        _error = QStringLiteral("Passwords do not match.");
    } else if (trimWhite(username_->text()).isEmpty() || trimWhite(email_->text()).isEmpty() ||
               password_->text().size() < 8) {
        // Blanks alone count as empty for the username and email, and a password of 7 fails where
        // 8 passes. First and last name are not checked.
        _error = QStringLiteral("Username, email, and 8+ character password required.");
    }
    // A failed check ends here, so the callback never receives a form that did not pass.
    if (!_error.isEmpty()) {
        showError();
        return;
    }
    if (!onRegister_)
        return;
    OnRegister registerAccount = onRegister_;
    // The values fill Registration by position, and all five are strings, so a swapped pair would
    // still compile. The order must stay first, last, username, email, password; the password is
    // not trimmed.
    registerAccount({trimWhite(first_->text()), trimWhite(last_->text()),
                     trimWhite(username_->text()), trimWhite(email_->text()), password_->text()});
}
