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

using namespace palette;
using namespace auth_layout;

namespace {

// A pill of the hero's mock tab row; it never reacts.
class MiniTab : public QWidget {
public:
    MiniTab(bool active, QString label, QWidget* parent = nullptr)
        : QWidget(parent), _active(active), _label(std::move(label)) {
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

    // Two lines at the display size; line height 1.05.
    auto* heading = new QLabel;
    heading->setTextFormat(Qt::RichText);
    heading->setFont(VantorTheme::font(TextSlot::SmallDisplay));
    setLabelColor(heading, VantorTheme::color(TextSlot::SmallDisplay));
    heading->setText(QStringLiteral("<div style=\"line-height:105%\">Game servers.<br>"
                                    "Instant control.</div>"));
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

LoginPage::LoginPage(bool busy, QString error, QString host, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(56);
    _hero = hero(host);
    _card = _form();
    rowLayout->addWidget(_hero, 1);
    rowLayout->addWidget(_card, 0);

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

    _user = vantorField(QStringLiteral("Username or email"));
    _user->setObjectName(QStringLiteral("loginUser"));
    col->addWidget(_user);
    col->addSpacing(12);
    _password = vantorField(QStringLiteral("Password"));
    _password->setObjectName(QStringLiteral("loginPassword"));
    _password->setEchoMode(QLineEdit::Password);
    col->addWidget(_password);

    _error = errorLine(QStringLiteral("loginError"));
    col->addSpacing(10);
    col->addWidget(_error);
    col->addSpacing(10);

    _button = new VantorBtn(QStringLiteral("Login"));
    _button->setObjectName(QStringLiteral("loginButton"));
    connect(_button, &QAbstractButton::clicked, this, &LoginPage::submit);
    col->addWidget(_button);
    col->addSpacing(14);

    auto* foot = new QHBoxLayout;
    foot->setContentsMargins(0, 0, 0, 0);
    auto* toRegister = new LinkButton(QStringLiteral("Create account"), secondary());
    toRegister->setObjectName(QStringLiteral("toRegister"));
    toRegister->setHorizontalPadding(0);
    connect(toRegister, &QAbstractButton::clicked, this, &LoginPage::registerRequested);
    foot->addWidget(toRegister);
    foot->addStretch(1);
    foot->addWidget(vantorLabel(QStringLiteral("Vantor Hosting · game server control"),
                                VantorTheme::uiFont(12), mutedText()));
    col->addLayout(foot);

    // Enter in either field signs in, also while a sign-in is under way.
    connect(_user, &QLineEdit::returnPressed, this, &LoginPage::submit);
    connect(_password, &QLineEdit::returnPressed, this, &LoginPage::submit);

    return new GlassCard(body, QMargins(28, 28, 28, 20));
}

void LoginPage::submit() {
    Q_EMIT loginRequested(trimWhite(_user->text()), _password->text());
}

void LoginPage::setBusy(bool busy) {
    _button->setBusy(busy);
}

void LoginPage::setError(QString error) {
    _error->setText(error);
    _error->setVisible(!error.isEmpty());
}

bool LoginPage::heroShown() const {
    return !_hero->isHidden();
}

void LoginPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    chooseLayout();
}

void LoginPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    chooseLayout();
}

void LoginPage::chooseLayout() {
    const bool wide = window()->width() >= kHeroFrom;
    _hero->setVisible(wide);
    if (wide) {
        _card->setFixedWidth(420);
    } else {
        _card->setMinimumWidth(0);
        _card->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}
