/*
 * Shows a row of pill-shaped tabs that scrolls sideways when it is too wide, and reports clicks by
 * position. A click does not change the selection: it emits changed(), and the pills follow once
 * setIndex() is called. Each pill holds its state in the "selected" property and moves a blend
 * value towards it, from which painting mixes the colours.
 */
#include "ui/shell/pill_tabs.h"

#include "theme.h"
#include "ui/controls/focus_ring.h"
#include "ui/paint.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>

using namespace palette;

// One pill; its look follows "selected", changing over 160 ms.
class PillTab : public QAbstractButton, public a11y::Control {
    Q_OBJECT
public:
    PillTab(const QString& label, bool selected, QWidget* parent)
        : QAbstractButton(parent), _t(selected ? 1 : 0), _anim(paint::lookAnimation(this, &_t)) {
        setText(label);
        setFont(VantorTheme::uiFont(13, 600));
        setCursor(Qt::PointingHandCursor);
        // Focus comes by Tab and not by click, so the mouse does not bring up the focus ring.
        setFocusPolicy(Qt::TabFocus);
        // Repaints the pill when the pointer enters or leaves, which the underMouse() test in
        // paintEvent() relies on.
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setProperty("selected", selected);
    }

    void setSelected(bool selected) {
        // setIndex() calls this on every pill; the early return lets only those whose state
        // changes animate.
        if (property("selected").toBool() == selected)
            return;
        setProperty("selected", selected);
        paint::animateTo(_anim, _t, selected ? 1 : 0);
    }

    QSize sizeHint() const override {
        // Sixteen pixels of room on either side of the text: a label 50 wide gives a pill of 82 by
        // 34.
        return {fontMetrics().horizontalAdvance(text()) + 2 * 16, 34};
    }

    QAccessibleInterface* makeAccessible() override {
        return a11y::button(this, QAccessible::PageTab);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            p.setOpacity(0.45);
        // The half-pixel inset centres the one-pixel outline on whole pixels, keeping it sharp and
        // inside the widget. A height of 34 leaves 33, so the ends get a radius of 16.5.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath path = paint::roundedPath(r, r.height() / 2);
        p.fillPath(path, paint::mix(faintFill(), withAlpha(primary(), 0x2E), _t));
        // Hovering lays the faint fill on once more, until the pill is fully selected.
        if (_t < 1 && underMouse())
            p.fillPath(path, faintFill());
        p.setPen(QPen(paint::mix(hairline(), withAlpha(primary(), 0x80), _t), 1));
        p.drawPath(path);
        p.setPen(paint::mix(mutedText(), secondary(), _t));
        p.setFont(font());
        p.drawText(r, Qt::AlignCenter, text());
        if (hasFocus())
            focus::drawRing(p, rect(), height() / 2.0);
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (!focus::activate(this, event))
            QAbstractButton::keyPressEvent(event);
    }

private:
    // 0 is the plain look, 1 the selected one. The animation is given this member's address.
    qreal _t;
    QVariantAnimation* _anim;
};

namespace {

// Sideways scrolling also from an ordinary (vertical) wheel.
class SidewaysScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent* event) override {
        QScrollBar* bar = horizontalScrollBar();
        // Sideways movement wins over vertical when an event has both.
        const int delta =
            event->angleDelta().x() != 0 ? event->angleDelta().x() : event->angleDelta().y();
        // With nothing to scroll the event is passed on, so a page around the row can still
        // scroll.
        if (bar->maximum() == 0 || delta == 0) {
            event->ignore();
            return;
        }
        // One notch down is usually -120, which moves the row 60 pixels right; the bar clamps the
        // value at its ends.
        bar->setValue(bar->value() - delta / 2);
        event->accept();
    }
};

} // namespace

PillTabs::PillTabs(QStringList tabs, int index, QWidget* parent)
    : QWidget(parent), _tabs(std::move(tabs)), _index(index) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new SidewaysScroll(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab stops at the pills, not at the row around them
    // Hidden bars still keep their range and value, which the wheel handler uses.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* row = new QWidget;
    row->setAutoFillBackground(false);
    auto* layout = new QHBoxLayout(row);
    // One pixel above and below the 34-pixel pills makes the 36 fixed for the whole widget; these
    // numbers must change together.
    layout->setContentsMargins(0, 1, 0, 1);
    layout->setSpacing(8);
    for (int i = 0; i < _tabs.size(); ++i) {
        auto* pill = new PillTab(_tabs.at(i), i == _index, row);
        pill->setObjectName(QStringLiteral("pill%1").arg(i));
        connect(pill, &QAbstractButton::clicked, this, [this, i, scroll, pill] {
            // Brings a partly hidden pill into view with a 24-pixel margin. After the gap of 8, 16
            // pixels of a neighbour show, hinting that there is more.
            scroll->ensureWidgetVisible(pill, 24, 0);
            Q_EMIT changed(i);
        });
        layout->addWidget(pill);
        _pills.push_back(pill);
    }
    layout->addStretch(1);
    scroll->setWidget(row);
    outer->addWidget(scroll);
    setFixedHeight(36);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QAccessibleInterface* PillTabs::makeAccessible() {
    return a11y::plain(this, QAccessible::PageTabList);
}

void PillTabs::setTabEnabled(int position, bool enabled, const QString& reason) {
    // A position outside the row is ignored.
    if (position < 0 || position >= int(_pills.size()))
        return;
    PillTab* pill = _pills[std::size_t(position)];
    pill->setEnabled(enabled);
    // Enabling clears the tooltip, so an old reason does not linger. The selection is left as it
    // is, even when the selected pill is disabled.
    pill->setToolTip(enabled ? QString() : reason);
    pill->setCursor(enabled ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
}

bool PillTabs::isTabEnabled(int position) const {
    return position >= 0 && position < int(_pills.size()) &&
           _pills[std::size_t(position)]->isEnabled();
}

void PillTabs::setIndex(int index) {
    // Emits nothing, so it can be called from a changed() handler without a loop. An index that
    // matches no pill, such as -1, leaves none selected.
    _index = index;
    for (std::size_t i = 0; i < _pills.size(); ++i)
        _pills[i]->setSelected(int(i) == _index);
}

#include "pill_tabs.moc"
