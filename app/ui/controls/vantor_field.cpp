/*
 * Draws a line edit as a rounded box whose label rests inside while the field is empty and floats
 * onto the top border when it has focus or text. The shared state is _float, 0 at rest and 1 on
 * the border: updateFloat() animates it when focus or text changes, and paintEvent derives the
 * label's size and place and the gap in the border from it. QLineEdit then paints its text and
 * cursor on top. A helper gives a multi-line box matching colours through a style sheet.
 */
#include "ui/controls/vantor_field.h"

#include "theme.h"
#include "ui/paint.h"

#include <QEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

using namespace palette;

namespace {
constexpr int kFieldTop = 7;    // room above the box for the floating label
constexpr int kFieldBox = 48;   // height of the bordered box
constexpr int kFieldPadX = 14;  // text inset from the box's sides
constexpr int kLabelRest = 13;  // label size inside the box
constexpr int kLabelFloat = 11; // label size on the border
} // namespace

VantorField::VantorField(QString label, QWidget* parent)
    : QLineEdit(parent), _label(std::move(label)), _floatAnim(paint::lookAnimation(this, &_float)) {
    _floatAnim->setDuration(150);
    setFrame(false);
    setFont(VantorTheme::uiFont(14));
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // Moves QLineEdit's own text area down onto the box, clear of the room kept above it for the
    // label.
    setContentsMargins(0, kFieldTop, 0, 0);
    setTextMargins(kFieldPadX, 0, kFieldPadX, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kFieldTop + kFieldBox);
    QPalette p = palette();
    // The base is transparent in every group set here, or QLineEdit, which paints last, would
    // cover the box and the label. The palette() call above is the widget's own palette, while
    // palette::text() is a colour from the theme.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Base, Qt::transparent);
        p.setColor(group, QPalette::Text, palette::text());
    }
    p.setColor(QPalette::Disabled, QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Disabled, QPalette::Text, mutedText());
    setPalette(p);
    setAccessibleName(_label);
    // textChanged also fires for text set by the program, so a field filled by setText() floats
    // its label without having focus.
    connect(this, &QLineEdit::textChanged, this, [this] { updateFloat(); });
    _float = text().isEmpty() ? 0 : 1;
}

VantorField* vantorField(const QString& label, QWidget* parent) {
    return new VantorField(label, parent);
}

VantorField* vantorField(const OutsideText& label, QWidget* parent) {
    return new VantorField(label.shown(), parent);
}

QSize VantorField::sizeHint() const {
    return {240, kFieldTop + kFieldBox};
}
QSize VantorField::minimumSizeHint() const {
    return {80, kFieldTop + kFieldBox};
}

void VantorField::updateFloat() {
    const qreal target = (hasFocus() || !text().isEmpty()) ? 1 : 0;
    // qFuzzyCompare does not work against 0, hence the 1 added to both sides. A running animation
    // is let through, since _float may equal the target while it is still on its way to the other
    // end.
    if (qFuzzyCompare(1 + _float, 1 + target) && _floatAnim->state() != QAbstractAnimation::Running)
        return;
    // Already on the way there: without this each letter typed during the 150 ms would start the
    // movement again.
    if (_floatAnim->state() == QAbstractAnimation::Running &&
        qFuzzyCompare(1 + _floatAnim->endValue().toReal(), 1 + target))
        return;
    paint::animateTo(_floatAnim, _float, target);
}

void VantorField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    updateFloat();
    update();
}

void VantorField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    updateFloat();
    update();
}

void VantorField::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    // The label, the border and its width are painted differently when the field is disabled.
    if (event->type() == QEvent::EnabledChange)
        update();
}

void VantorField::paintEvent(QPaintEvent* event) {
    {
        // The enclosing block ends this painter before QLineEdit::paintEvent opens its own, as a
        // widget can have only one active painter at a time.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool focused = hasFocus() && isEnabled();
        const qreal penWidth = focused ? 1.4 : 1.0;
        // A stroke lies half on each side of its path, so the box shrinks by half the pen: 0.7
        // when focused, 0.5 otherwise.
        const qreal inset = penWidth / 2;
        const QRectF box =
            QRectF(0, kFieldTop, width(), kFieldBox).adjusted(inset, inset, -inset, -inset);
        const QPainterPath path = paint::roundedPath(box, 12);
        p.fillPath(path, fieldFill());

        // The label moves from the middle of the box onto its top border as it floats.
        QFont labelFont = VantorTheme::uiFont(kLabelRest);
        // Rounded to whole pixels: halfway, 13 + (11 - 13) * 0.5 gives 12.
        labelFont.setPixelSize(
            std::max(1, int(std::lround(kLabelRest + (kLabelFloat - kLabelRest) * _float))));
        const QFontMetricsF fm(labelFont);
        const qreal restY = box.center().y();
        const qreal floatY = box.top();
        // Without focus the box's middle is at 31 and its top at 7.5, so halfway the label is
        // centred at 19.25.
        const qreal labelY = restY + (floatY - restY) * _float;
        const qreal labelX = kFieldPadX;
        const QRectF labelRect(labelX, labelY - fm.height() / 2,
                               std::min(fm.horizontalAdvance(_label), box.width() - 2 * labelX),
                               fm.height());

        // The border leaves a gap where the floating label crosses it.
        p.save();
        // The gap opens in the second half of the movement, when the label nears the border. The
        // clip is the whole widget less the label's rectangle, widened by 4 px at either side.
        if (_float > 0.5 && !_label.isEmpty()) {
            QPainterPath clip;
            clip.addRect(rect());
            QPainterPath gap;
            gap.addRect(labelRect.adjusted(-4, 0, 4, 0));
            p.setClipPath(clip.subtracted(gap));
        }
        p.setPen(QPen(focused ? primary() : hairline(), penWidth));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        // Drops the clip as well, which would otherwise cut away the label drawn next.
        p.restore();

        // While the label rests inside the box it stands in for the placeholder.
        p.setFont(labelFont);
        p.setPen(isEnabled() ? mutedText() : withAlpha(mutedText(), 0x80));
        p.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(_label, Qt::ElideRight, labelRect.width()));
    }
    QLineEdit::paintEvent(event);
}

// The colours are read once, at the call, and replace any style sheet the box had. They are
// written with their alpha, which a plain name() would drop.
void giveFieldLook(QPlainTextEdit* box) {
    box->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 12px;"
                       " padding: 6px 10px; color: %3; }"
                       "QPlainTextEdit:focus { border: 1.4px solid %4; }")
            .arg(palette::fieldFill().name(QColor::HexArgb),
                 palette::hairline().name(QColor::HexArgb), palette::text().name(QColor::HexArgb),
                 palette::primary().name(QColor::HexArgb)));
}
