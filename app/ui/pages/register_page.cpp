/*
 * Lays out the sign-up form inside a scrolling glass card and decides whether a click on the
 * button goes any further. The click runs _go(), which tests the terms, the passwords and the
 * required fields in that order, then either emits registrationRequested or keeps a message in
 * _error. That message shares one label with the controller's message, and showError() picks which
 * of the two is seen. TermsBox paints its own check box and wrapped label, and reports its height
 * from its width so that the form can make room for the text.
 */
#include "ui/pages/register_page.h"

#include "core/text.h"
#include "theme.h"
#include "ui/accessible.h"
#include "ui/controls/ember_backdrop.h"
#include "ui/controls/glass_card.h"
#include "ui/controls/link_button.h"
#include "ui/controls/logo_image.h"
#include "ui/controls/vantor_btn.h"
#include "ui/controls/vantor_field.h"
#include "ui/pages/auth_layout.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include <algorithm>

using namespace palette;
using namespace auth_layout;

namespace {

// The terms box: a check box drawn in the primary colour when ticked, with a wrapped label to
// its right; a click anywhere on it toggles.
class TermsBox : public QAbstractButton, public a11y::Control {
    Q_OBJECT
public:
    // The label wraps, so the height depends on the width. The size policy flag and
    // hasHeightForWidth() both say so, which makes the layout ask heightForWidth().
    explicit TermsBox(QString text, QWidget* parent = nullptr) : QAbstractButton(parent) {
        setText(text);
        setCheckable(true);
        setFont(VantorTheme::uiFont(13));
        setCursor(Qt::PointingHandCursor);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // The text gets what is left of kTextX: at width 360 it wraps in 330 pixels. The max keeps
        // the rectangle at least 1 wide when the widget is narrower than the box column, and 10000
        // is just height enough to wrap in. The 4 added below matches the 2 pixel offset at which
        // paintEvent() starts the text.
        const QRect box = fontMetrics().boundingRect(
            QRect(0, 0, std::max(1, width - kTextX), 10000), Qt::TextWordWrap, text());
        return std::max(kBox + 4, box.height() + 4);
    }
    // No width is known yet at this point, so the height is worked out for an assumed 360 pixels.
    QSize sizeHint() const override { return {360, heightForWidth(360)}; }
    QSize minimumSizeHint() const override { return {120, heightForWidth(120)}; }
    QAccessibleInterface* makeAccessible() override {
        return a11y::button(this, QAccessible::CheckBox);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFontMetrics fm = fontMetrics();
        // Centres the box on the first text line, not on the whole label: a line height of 20
        // gives y = 2 + 1 = 3. Starting at x = 1 leaves room for half of the 1.6 pen.
        const QRectF box(1, 2 + (fm.height() - kBox) / 2.0, kBox, kBox);
        QPainterPath path;
        path.addRoundedRect(box, 4, 4);
        if (isChecked()) {
            p.fillPath(path, primary());
            QPen tick(onPrimary(), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(tick);
            const QPointF o = box.topLeft();
            // The tick's corners are offsets from the box's top left, drawn for a box of 18; a
            // change of kBox needs new offsets.
            const QPointF points[] = {o + QPointF(4.2, 9.2), o + QPointF(7.6, 12.6),
                                      o + QPointF(13.8, 5.6)};
            p.drawPolyline(points, 3);
        } else {
            // While the box is empty its outline also shows the focus, by changing colour.
            p.setPen(QPen(hasFocus() ? secondary() : mutedText(), 1.6));
            p.drawPath(path);
        }
        // A ticked box is filled and has no outline to recolour, so focus gets a ring of its own
        // around it.
        if (hasFocus() && isChecked()) {
            p.setPen(QPen(secondary(), 1));
            p.drawRoundedRect(box.adjusted(-2, -2, 2, 2), 5, 5);
        }
        p.setPen(mutedText());
        p.setFont(font());
        p.drawText(QRect(kTextX, 2, width() - kTextX, height() - 2),
                   Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text());
    }

private:
    static constexpr int kBox = 18;
    // The box spans 1 to 19, so a label starting at 30 stands 11 pixels clear of it.
    static constexpr int kTextX = kBox + 12;
};

} // namespace

// Builds from the inside out: the column in body, body in the card, the card in the scroll area,
// and that in the backdrop which fills the page.
RegisterPage::RegisterPage(bool busy, QString error, QString host, QWidget* parent)
    : QWidget(parent) {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* back = new LinkButton(QStringLiteral("← Sign in"), secondary());
    back->setObjectName(QStringLiteral("toLogin"));
    back->setHorizontalPadding(0);
    connect(back, &QAbstractButton::clicked, this, &RegisterPage::loginRequested);
    col->addWidget(back, 0, Qt::AlignLeft);
    col->addSpacing(12);
    col->addWidget(new LogoImage(48), 0, Qt::AlignLeft);
    col->addSpacing(16);
    col->addWidget(headline(QStringLiteral("Create your account")));
    col->addSpacing(6);
    col->addWidget(muted(QStringLiteral("Isolated to %1. Your servers only.").arg(host)));
    col->addSpacing(20);

    // The object name is the stable handle of a field; the names used here are listed in the
    // header and have to stay in step with it.
    auto field = [](const QString& label, const char* name) {
        auto* f = vantorField(label);
        f->setObjectName(QString::fromLatin1(name));
        return f;
    };
    _first = field(QStringLiteral("First name"), "regFirst");
    _last = field(QStringLiteral("Last name"), "regLast");
    _username = field(QStringLiteral("Username"), "regUsername");
    _email = field(QStringLiteral("Email"), "regEmail");
    _password = field(QStringLiteral("Password"), "regPassword");
    _confirm = field(QStringLiteral("Confirm password"), "regConfirm");
    _password->setEchoMode(QLineEdit::Password);
    _confirm->setEchoMode(QLineEdit::Password);

    // Equal stretch gives both names half the row, whatever their contents.
    auto* names = new QHBoxLayout;
    names->setSpacing(12);
    names->addWidget(_first, 1);
    names->addWidget(_last, 1);
    col->addLayout(names);
    for (VantorField* f : {_username, _email, _password, _confirm}) {
        col->addSpacing(12);
        col->addWidget(f);
    }
    col->addSpacing(16);
    _terms = new TermsBox(
        QStringLiteral("I agree to the Terms — no abuse, no card testing, no VPS-like services."));
    _terms->setObjectName(QStringLiteral("regTerms"));
    col->addWidget(_terms);

    _errorLabel = errorLine(QStringLiteral("regError"));
    col->addSpacing(10);
    col->addWidget(_errorLabel);
    col->addSpacing(12);

    _button = new VantorBtn(QStringLiteral("Create account"));
    _button->setObjectName(QStringLiteral("regButton"));
    connect(_button, &QAbstractButton::clicked, this, &RegisterPage::_go);
    col->addWidget(_button);
    col->addSpacing(24); // room for the button's glow, which the card would otherwise cut

    auto* card = new GlassCard(body, QMargins(28, 20, 28, 6));

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width. With the horizontal bar off, a narrow window makes
    // the text wrap instead of running out of reach.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = centred(card, 520, 24);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new EmberBackdrop(scroll));

    // These come last because they use _button and _errorLabel, which have to exist by then.
    setBusy(busy);
    setError(std::move(error));
}

void RegisterPage::setBusy(bool busy) {
    _button->setBusy(busy);
}

// Kept apart from _error, so a click can clear the page's own message without losing the
// controller's. While the page has a message of its own, a new one set here waits behind it.
void RegisterPage::setError(QString error) {
    _controllerError = std::move(error);
    showError();
}

void RegisterPage::showError() {
    // The page's own message wins. With neither set, the label is hidden and not left as an empty
    // line.
    const QString& shown = _error.isEmpty() ? _controllerError : _error;
    _errorLabel->setText(shown);
    _errorLabel->setVisible(!shown.isEmpty());
}

// The first check that fails gives the message: with the terms unticked and the passwords
// different, just the terms are mentioned. First and last name may stay empty.
void RegisterPage::_go() {
    // The last click's message goes first; otherwise corrected input would still find _error
    // filled and never be sent.
    _error.clear();
    showError();
    if (!_terms->isChecked()) {
        _error = QStringLiteral("Accept the terms to create an account.");
    } else if (_password->text() != _confirm->text()) {
        _error = QStringLiteral("Passwords do not match.");
    } else if (trimWhite(_username->text()).isEmpty() || trimWhite(_email->text()).isEmpty() ||
               _password->text().size() < 8) {
        // Username and email count as empty when they hold nothing but white space. The password
        // is measured as typed, in QString's UTF-16 units: 7 are refused, 8 pass.
        _error = QStringLiteral("Username, email, and 8+ character password required.");
    }
    if (!_error.isEmpty()) {
        showError();
        return;
    }
    // The values fill Registration by position, and its members are QStrings throughout, so a
    // swapped pair would still compile. Keep the order first, last, username, email, password.
    Q_EMIT registrationRequested({trimWhite(_first->text()), trimWhite(_last->text()),
                                  trimWhite(_username->text()), trimWhite(_email->text()),
                                  _password->text()});
}

#include "register_page.moc"
