/*
 * Paints the application's controls and navigation shell and runs its dialogs. Look changes travel
 * one path: a control calls animateTo, motion::run starts or skips the animation, and the value it
 * reports drives a repaint. Clicks reach the owner through callbacks, which are copied before the
 * call because they may destroy the control that holds them. Replaced children go through
 * retire(), which defers their deletion. PanelShell joins these parts and rebuilds its rail when
 * the window changes between narrow and wide. VantorDialog::run lets a coroutine wait for a
 * dialog's result.
 */
#include "widgets.h"

#include "core/errors.h"
#include "core/panel_config.h"
#include "assets.h"

#include <QBoxLayout>
#include <QGraphicsDropShadowEffect>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QScrollArea>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QVariantAnimation>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cmath>

using namespace palette;

// ---------------------------------------------------------------------------------------------
// Retiring widgets

void retire(QWidget* widget) {
    if (!widget)
        return;
    // Out of the tree at once (no longer drawn or found), deleted once the event that led here,
    // possibly one of its own, has been handled.
    widget->hide();
    // A widget without a parent counts as a window of its own, so it is hidden before this line.
    // Callers must drop their pointer: the object goes when control returns to the event loop.
    widget->setParent(nullptr);
    widget->deleteLater();
}

// ---------------------------------------------------------------------------------------------
// Motion

namespace motion {
namespace {
bool& flag() {
    static bool value = true;
    return value;
}
} // namespace

void setEnabled(bool enabled) {
    flag() = enabled;
}
bool enabled() {
    return flag();
}

void run(QVariantAnimation* animation) {
    if (flag()) {
        animation->start();
        return;
    }
    // Jump to the end and tell the listeners, as a finished animation would.
    animation->stop();
    // An endless animation reports a total duration of -1; time 0 is used for it, since it has no
    // end to jump to.
    animation->setCurrentTime(animation->totalDuration() < 0 ? 0 : animation->totalDuration());
    // setCurrentTime is silent when the value does not change, for instance when start and end are
    // equal, so the end value is sent here as well. Listeners may get it twice and must bear that.
    Q_EMIT animation->valueChanged(animation->endValue());
}
} // namespace motion

namespace {

constexpr int kChangeMs = 160;

QColor mix(const QColor& a, const QColor& b, qreal t) {
    // t is clamped, so an easing curve that overshoots cannot leave the valid colour range. Alpha
    // is blended like the other channels: from 0.2 to 0.6 at t = 0.25 gives 0.3.
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// Alpha as a fraction of full opacity ("at 8 % opacity").
QColor atOpacity(const QColor& c, qreal opacity) {
    // Rounds to the nearest step of 255: 0.08 gives 20.4 and so 20, 0.35 gives 89.25 and so 89.
    return withAlpha(c, int(std::lround(opacity * 255)));
}

QPainterPath roundedPath(const QRectF& r, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// A one-shot 0 → 1 animation of the "active" look of a control over 160 ms.
QVariantAnimation* lookAnimation(QWidget* host, qreal* value) {
    // The host owns the animation and is also the context of the connection, so no value arrives
    // after the host is gone. value must point into the host, which keeps it valid for as long as
    // the animation can write to it.
    auto* anim = new QVariantAnimation(host);
    anim->setDuration(kChangeMs);
    anim->setEasingCurve(QEasingCurve::InOutCubic);
    QObject::connect(anim, &QVariantAnimation::valueChanged, host,
                     [host, value](const QVariant& v) {
                         *value = v.toReal();
                         host->update();
                     });
    return anim;
}

void animateTo(QVariantAnimation* anim, qreal from, qreal to) {
    // Callers pass the value now on screen as from, so a change of mind halfway does not jump: a
    // look at 0.4 that is switched off runs from 0.4 down to 0, still over the full duration.
    anim->stop();
    anim->setStartValue(from);
    anim->setEndValue(to);
    motion::run(anim);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Ripple: the ink that spreads from the pointer while a control is pressed.

namespace widgets_detail {

// Two animations share the work: grow_ widens the circle from the press, fade_ takes opacity_ from
// 1 to 0 after the release. The host calls press(), release() and paint() from its own handlers;
// the object is the host's child and goes with it.
class Ripple : public QObject {
public:
    Ripple(QWidget* host, QColor color) : QObject(host), host_(host), color_(std::move(color)) {
        grow_.setDuration(320);
        grow_.setStartValue(0.0);
        grow_.setEndValue(1.0);
        grow_.setEasingCurve(QEasingCurve::OutCubic);
        fade_.setDuration(220);
        fade_.setStartValue(1.0);
        fade_.setEndValue(0.0);
        connect(&grow_, &QVariantAnimation::valueChanged, host, [this] { host_->update(); });
        connect(&fade_, &QVariantAnimation::valueChanged, host, [this](const QVariant& v) {
            opacity_ = v.toReal();
            host_->update();
        });
    }

    void setColor(QColor color) { color_ = std::move(color); }

    void press(QPointF at) {
        // With motion off a press leaves no trace: active_ is not set, and the matching release()
        // returns early.
        if (!motion::enabled())
            return;
        centre_ = at;
        opacity_ = 1.0;
        fade_.stop();
        grow_.stop();
        grow_.start();
        active_ = true;
    }

    void release() {
        // Hosts also call this for releases without a ripple, such as a button worked from the
        // keyboard; those must not start a fade.
        if (!active_)
            return;
        active_ = false;
        fade_.stop();
        fade_.start();
    }

    void paint(QPainter& p, const QPainterPath& clip) const {
        // While the button is held after grow_ has ended, active_ alone keeps the circle on
        // screen; after the release fade_ does, until opacity_ reaches 0.
        if (opacity_ <= 0 || (grow_.state() != QAbstractAnimation::Running && !active_ &&
                              fade_.state() != QAbstractAnimation::Running))
            return;
        const QRectF r = clip.boundingRect();
        // The distance to the farthest corner, so the full circle covers the shape from wherever
        // it starts. A press at (10, 10) in a 100 by 48 box gives hypot(90, 38), about 97.7; the
        // radius grows from a fifth of that, about 19.5, to the whole.
        const qreal reach = std::hypot(std::max(centre_.x() - r.left(), r.right() - centre_.x()),
                                       std::max(centre_.y() - r.top(), r.bottom() - centre_.y()));
        const qreal radius = reach * (0.2 + 0.8 * grow_.currentValue().toReal());
        p.save();
        p.setClipPath(clip);
        p.setPen(Qt::NoPen);
        QColor c = color_;
        c.setAlphaF(float(c.alphaF() * opacity_));
        p.setBrush(c);
        p.drawEllipse(centre_, radius, radius);
        p.restore();
    }

private:
    QWidget* host_;
    QColor color_;
    QPointF centre_;
    qreal opacity_ = 0;
    bool active_ = false;
    QVariantAnimation grow_, fade_;
};

} // namespace widgets_detail

using widgets_detail::Ripple;

// ---------------------------------------------------------------------------------------------
// Icons and images

namespace {

QSvgRenderer* iconRenderer(const QString& name) {
    // Renderers are kept for the life of the process, one for a name. A file that cannot be loaded
    // is stored as null, so it is not parsed again at the next request; callers must test for
    // null.
    static QHash<QString, QSvgRenderer*> renderers;
    auto it = renderers.find(name);
    if (it != renderers.end())
        return it.value();
    auto* renderer =
        new QSvgRenderer(assets::path(QStringLiteral("assets/icons/%1.svg").arg(name)));
    if (!renderer->isValid()) {
        delete renderer;
        renderer = nullptr;
    }
    renderers.insert(name, renderer);
    return renderer;
}

} // namespace

QPixmap vantorIconPixmap(const QString& name, const QColor& color, int size, qreal dpr) {
    // Colour, size and pixel ratio are part of the key because they are baked into the pixmap: the
    // same icon at another ratio is a separate entry.
    const QString key =
        QStringLiteral("icon:%1:%2:%3:%4").arg(name).arg(color.rgba(), 8, 16).arg(size).arg(dpr);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    // Rounded up to whole device pixels: 18 at a ratio of 1.25 is 22.5 and becomes 23.
    const int px = int(std::ceil(size * dpr));
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (QSvgRenderer* renderer = iconRenderer(name)) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer->render(&p, QRectF(0, 0, px, px));
        // SourceIn keeps the alpha of what was drawn and replaces its colour, so the colours
        // inside the SVG do not matter, just its coverage.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    // Set before the pixmap is cached, so a cached copy also draws at its logical size. An icon
    // that failed to load is cached as a transparent pixmap.
    pixmap.setDevicePixelRatio(dpr);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QIcon vantorIcon(const QString& name, const QColor& color, int size) {
    QIcon icon;
    icon.addPixmap(vantorIconPixmap(name, color, size, 1.0));
    icon.addPixmap(vantorIconPixmap(name, color, size, 2.0));
    return icon;
}

LogoImage::LogoImage(int size, QWidget* parent) : QWidget(parent), size_(size) {
    setFixedSize(size, size);
}

void LogoImage::paintEvent(QPaintEvent*) {
    // Shared by the LogoImage widgets and keyed by path, so the file is decoded once for a path. A
    // failed load is stored as a null image, and the widget then stays empty.
    static QHash<QString, QImage> images;
    const QString file = assets::path(QStringLiteral("assets/logo.png"));
    auto it = images.find(file);
    if (it == images.end())
        it = images.insert(file, QImage(file));
    if (it->isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawImage(QRectF(0, 0, size_, size_), *it);
}

QLabel* vantorLabel(const QString& text, TextSlot slot, QWidget* parent) {
    return vantorLabel(text, VantorTheme::font(slot), VantorTheme::color(slot), parent);
}

QLabel* vantorLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    // Without this QLabel would guess the format, and a text that looks like markup would be
    // rendered as such.
    label->setTextFormat(Qt::PlainText);
    setLabelColor(label, color);
    return label;
}

void setLabelColor(QLabel* label, const QColor& color) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    label->setPalette(p);
}

// ---------------------------------------------------------------------------------------------
// EmberBackdrop

namespace widgets_detail {

std::vector<QPointF> dotGridPoints(const QSizeF& size) {
    constexpr int kStep = 28;
    std::vector<QPointF> points;
    if (size.width() <= 0 || size.height() <= 0)
        return points;
    // The bounds are exclusive and the first dot sits at 0: a 57 by 28 area gives x = 0, 28 and 56
    // and the single row y = 0, three points.
    for (int y = 0; y < size.height(); y += kStep)
        for (int x = 0; x < size.width(); x += kStep)
            points.emplace_back(x, y);
    return points;
}

} // namespace widgets_detail

EmberBackdrop::EmberBackdrop(QWidget* child, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        setChild(child);
}

void EmberBackdrop::setChild(QWidget* child) {
    // Giving the same child again must do nothing; otherwise it would be retired and then put back
    // while waiting for deletion.
    if (child_ == child)
        return;
    if (child_) {
        layout()->removeWidget(child_);
        retire(child_);
    }
    child_ = child;
    if (child)
        layout()->addWidget(child);
}

void EmberBackdrop::paintBackdrop(QPainter& p, const QRectF& area) {
    p.fillRect(area, pageBackground());
    const qreal w = area.width(), h = area.height();
    if (w <= 0 || h <= 0)
        return;

    // Alignment (0, -1.05): the centre sits 2.5 % of the height above the top edge.
    const QPointF centre(area.left() + w / 2, area.top() + h / 2 - 1.05 * (h / 2));
    // The shorter side sets the reach, so 1200 by 800 gives a radius of 920. Past it the gradient
    // holds its last colour, whose alpha is 0, so filling the whole area leaves the rest as it
    // was.
    QRadialGradient glow(centre, 1.15 * std::min(w, h));
    glow.setColorAt(0, withAlpha(primary(), 0x38));
    glow.setColorAt(1, withAlpha(pageBackground(), 0x00));
    p.fillRect(area, glow);

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(faintFill());
    for (const QPointF& dot : widgets_detail::dotGridPoints(area.size()))
        p.drawEllipse(dot + area.topLeft(), 1.0, 1.0);
    p.restore();
}

void EmberBackdrop::paintEvent(QPaintEvent*) {
    const qreal dpr = devicePixelRatioF();
    const QSize px = (QSizeF(size()) * dpr).toSize();
    // The picture is kept in device pixels and redrawn when that size changes: 400 by 300 at a
    // ratio of 2 needs 800 by 600. Other repaints cost a single drawPixmap.
    if (cache_.size() != px) {
        cache_ = QPixmap(px);
        cache_.setDevicePixelRatio(dpr);
        QPainter cp(&cache_);
        paintBackdrop(cp, QRectF(QPointF(0, 0), QSizeF(size())));
    }
    QPainter p(this);
    p.drawPixmap(0, 0, cache_);
}

void EmberBackdrop::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update();
}

// ---------------------------------------------------------------------------------------------
// GlassCard

GlassCard::GlassCard(QWidget* child, QMargins padding, Action onTap, QWidget* parent)
    : QWidget(parent), ripple_(new Ripple(this, withAlpha(white(), 0x1A))) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding);
    layout->setSpacing(0);
    setChild(child);
    setOnTap(std::move(onTap));
}

void GlassCard::setChild(QWidget* child) {
    if (child_ == child)
        return;
    if (child_) {
        layout()->removeWidget(child_);
        retire(child_);
    }
    child_ = child;
    if (child) {
        // A tappable card takes the clicks on its content.
        layout()->addWidget(child);
    }
}

void GlassCard::setOnTap(Action onTap) {
    onTap_ = std::move(onTap);
    setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Hover events make Qt repaint when the pointer enters or leaves; paintEvent needs that for
    // its highlight. A card without an action skips them and keeps the plain arrow.
    setAttribute(Qt::WA_Hover, bool(onTap_));
}

void GlassCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so the 1-pixel outline falls on whole pixels and is not cut
    // off at the edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath path = roundedPath(r, 18);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, withAlpha(white(), 0x0D));
    fill.setColorAt(1, withAlpha(surface(), 0xEB));
    p.fillPath(path, fill);
    if (onTap_ && underMouse())
        p.fillPath(path, withAlpha(white(), 0x08));
    ripple_->paint(p, path);
    p.setPen(QPen(hairline(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void GlassCard::mousePressEvent(QMouseEvent* event) {
    if (!onTap_ || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    ripple_->press(event->position());
    // Accepting keeps the mouse with this card, so the release arrives here even when the pointer
    // has left it.
    event->accept();
}

void GlassCard::mouseReleaseEvent(QMouseEvent* event) {
    // pressed_ guards against a release whose press was not taken by this card, for instance
    // because it had no action yet.
    if (!onTap_ || event->button() != Qt::LeftButton || !pressed_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // State and ripple are settled before the action runs, since the card may not exist when it
    // returns. A release outside the card ends the press without the action.
    pressed_ = false;
    ripple_->release();
    event->accept();
    if (rect().contains(event->position().toPoint())) {
        // The action may replace the page that holds this card.
        Action tap = onTap_;
        tap();
    }
}

// ---------------------------------------------------------------------------------------------
// VantorBtn

VantorBtn::VantorBtn(QString label, Action onPressed, bool busy, QWidget* parent)
    : QAbstractButton(parent),
      label_(std::move(label)),
      onPressed_(std::move(onPressed)),
      busy_(busy),
      ripple_(new Ripple(this, withAlpha(white(), 0x30))) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(48);
    setCursor(Qt::PointingHandCursor);
    // TabFocus leaves focus alone on a click, so the ring in paintEvent does not appear for mouse
    // users.
    setFocusPolicy(Qt::TabFocus);
    setFont(VantorTheme::uiFont(15, 800, -0.2));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(withAlpha(primary(), 0x47));
    shadow->setOffset(0, 10);
    shadow->setBlurRadius(28);
    setGraphicsEffect(shadow);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onPressed_ && !busy_) {
            Action act = onPressed_;
            act();
        }
    });
    // released also comes when the pointer is dragged off the button, so the ink fades then too,
    // without a click.
    connect(this, &QAbstractButton::released, this, [this] { ripple_->release(); });
    sync();
}

void VantorBtn::setLabel(QString label) {
    label_ = std::move(label);
    sync();
}

void VantorBtn::setOnPressed(Action onPressed) {
    onPressed_ = std::move(onPressed);
    sync();
}

void VantorBtn::setBusy(bool busy) {
    busy_ = busy;
    sync();
}

void VantorBtn::sync() {
    // Text and enabled state are derived here from label_, busy_ and onPressed_; the setters store
    // their value and call this, so the label returns after the busy text. A button without an
    // action is disabled too.
    setText(busy_ ? QStringLiteral("Working…") : label_);
    setEnabled(!busy_ && bool(onPressed_));
    update();
}

QSize VantorBtn::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text()) + 48, 48};
}

QSize VantorBtn::minimumSizeHint() const {
    return {96, 48};
}

void VantorBtn::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        ripple_->press(event->position());
    QAbstractButton::mousePressEvent(event);
}

void VantorBtn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.6);
    const QRectF r = rect();
    const QPainterPath face = roundedPath(r, 12);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, secondary());
    fill.setColorAt(1, primary());
    p.fillPath(face, fill);
    if (isEnabled() && underMouse())
        p.fillPath(face, withAlpha(white(), 0x14));
    ripple_->paint(p, face);
    p.setPen(onPrimary());
    p.setFont(font());
    p.drawText(r, Qt::AlignCenter, text());
    if (hasFocus()) {
        // The ring is drawn at full strength whatever the opacity above. Its radius of 11, one
        // pixel in, runs parallel to the face's 12; palette:: is spelled out because text() here
        // means the button's label.
        p.setOpacity(1);
        p.setPen(QPen(withAlpha(palette::text(), 0x99), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(roundedPath(r.adjusted(1, 1, -1, -1), 11));
    }
}

// ---------------------------------------------------------------------------------------------
// Pwr

Pwr::Pwr(QString label, QColor color, Action onPressed, QWidget* parent)
    : QAbstractButton(parent),
      color_(std::move(color)),
      onPressed_(std::move(onPressed)),
      ripple_(new Ripple(this, atOpacity(color_, 0.2))) {
    setText(label);
    setFont(VantorTheme::uiFont(12, 700));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(34);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onPressed_) {
            Action act = onPressed_;
            act();
        }
    });
    connect(this, &QAbstractButton::released, this, [this] { ripple_->release(); });
}

QSize Pwr::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text()) + 32, 34};
}

void Pwr::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        ripple_->press(event->position());
    QAbstractButton::mousePressEvent(event);
}

void Pwr::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.5);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath path = roundedPath(r, 12);
    // The control's own colour is used at several strengths: 8 % fill, 14 % under the pointer, 35
    // % border and 80 % with focus. A disabled control keeps the 8 % fill and is dimmed by the
    // painter's opacity.
    p.fillPath(path, atOpacity(color_, underMouse() && isEnabled() ? 0.14 : 0.08));
    ripple_->paint(p, path);
    p.setPen(QPen(atOpacity(color_, hasFocus() ? 0.8 : 0.35), 1));
    p.drawPath(path);
    p.setPen(color_);
    p.setFont(font());
    p.drawText(r, Qt::AlignCenter, text());
}

// ---------------------------------------------------------------------------------------------
// StatusOrb

StatusOrb::StatusOrb(QString state, QWidget* parent) : QWidget(parent), state_(std::move(state)) {
    setFixedSize(10, 10);
    auto* glow = new QGraphicsDropShadowEffect(this);
    glow->setOffset(0, 0);
    glow->setBlurRadius(10);
    setGraphicsEffect(glow);
    // Called after setGraphicsEffect, because setState looks the effect up to colour it.
    setState(state_);
}

void StatusOrb::setState(QString state) {
    state_ = std::move(state);
    if (auto* glow = qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect()))
        glow->setColor(atOpacity(color(), 0.7));
    update();
}

QColor StatusOrb::colorFor(const QString& state) {
    if (state == QLatin1String("running"))
        return running();
    if (state == QLatin1String("starting") || state == QLatin1String("stopping"))
        return transition();
    // Every state not named above ends here, so a new one looks like trouble until it gets its own
    // case.
    return danger();
}

void StatusOrb::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color());
    p.drawEllipse(QRectF(rect()));
}

// ---------------------------------------------------------------------------------------------
// IsolatedChip

namespace {
QFont chipFont() {
    return VantorTheme::uiFont(10, 800, 1.4);
}
const QString& chipText() {
    static const QString text = QStringLiteral("ISOLATED");
    return text;
}
} // namespace

IsolatedChip::IsolatedChip(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(chipText());
}

QSize IsolatedChip::sizeHint() const {
    const QFontMetrics fm(chipFont());
    // Letter spacing follows the last letter too; leave it out of the right padding.
    return {fm.horizontalAdvance(chipText()) - 1 + 2 * 10, fm.height() + 2 * 4};
}

void IsolatedChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = std::min<qreal>(99, r.height() / 2);
    const QPainterPath path = roundedPath(r, radius);
    p.fillPath(path, withAlpha(primary(), 0x1F));
    p.setPen(QPen(withAlpha(primary(), 0x73), 1));
    p.drawPath(path);
    p.setPen(secondary());
    p.setFont(chipFont());
    // The insets mirror sizeHint: 10 on the left and 9 on the right, where the last letter's
    // spacing adds the missing pixel.
    p.drawText(r.adjusted(10, 0, -9, 0), Qt::AlignCenter, chipText());
}

// ---------------------------------------------------------------------------------------------
// VantorField

namespace {
constexpr int kFieldTop = 7;    // room above the box for the floating label
constexpr int kFieldBox = 48;   // height of the bordered box
constexpr int kFieldPadX = 14;  // text inset from the box's sides
constexpr int kLabelRest = 13;  // label size inside the box
constexpr int kLabelFloat = 11; // label size on the border
} // namespace

VantorField::VantorField(QString label, QWidget* parent)
    : QLineEdit(parent), label_(std::move(label)), floatAnim_(lookAnimation(this, &float_)) {
    floatAnim_->setDuration(150);
    setFrame(false);
    setFont(VantorTheme::uiFont(14));
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // The top margin keeps typed text out of the strip above the box, so it is centred in the box
    // itself: 7 and 48 make the fixed height of 55.
    setContentsMargins(0, kFieldTop, 0, 0);
    setTextMargins(kFieldPadX, 0, kFieldPadX, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kFieldTop + kFieldBox);
    // The line edit's own background is made transparent, since paintEvent draws the box first and
    // the base class paints on top; an opaque Base would cover it.
    QPalette p = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Base, Qt::transparent);
        p.setColor(group, QPalette::Text, palette::text());
    }
    p.setColor(QPalette::Disabled, QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Disabled, QPalette::Text, mutedText());
    setPalette(p);
    setAccessibleName(label_);
    connect(this, &QLineEdit::textChanged, this, [this] { updateFloat(); });
    float_ = text().isEmpty() ? 0 : 1;
}

VantorField* vantorField(const QString& label, QWidget* parent) {
    return new VantorField(label, parent);
}

void VantorField::setLabel(QString label) {
    label_ = std::move(label);
    setAccessibleName(label_);
    update();
}

QSize VantorField::sizeHint() const {
    return {240, kFieldTop + kFieldBox};
}
QSize VantorField::minimumSizeHint() const {
    return {80, kFieldTop + kFieldBox};
}

void VantorField::updateFloat() {
    // The label floats while the field has focus or holds text, so it cannot lie over what is
    // typed.
    const qreal target = (hasFocus() || !text().isEmpty()) ? 1 : 0;
    // qFuzzyCompare does not work against 0, hence the 1 added to both sides. The state is tested
    // as well: a run that has just left 0 for 1 may still read 0 and must be turned round.
    if (qFuzzyCompare(1 + float_, 1 + target) && floatAnim_->state() != QAbstractAnimation::Running)
        return;
    // A run already heading for the target is left alone; restarting it at each keystroke would
    // stretch it.
    if (floatAnim_->state() == QAbstractAnimation::Running &&
        qFuzzyCompare(1 + floatAnim_->endValue().toReal(), 1 + target))
        return;
    animateTo(floatAnim_, float_, target);
}

void VantorField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    updateFloat();
    // The animation has nothing to do when the field already holds text, but the border's colour
    // and width still change with focus.
    update();
}

void VantorField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    updateFloat();
    update();
}

void VantorField::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        update();
}

void VantorField::paintEvent(QPaintEvent* event) {
    {
        // This painter lives in a block of its own: it must be finished before
        // QLineEdit::paintEvent opens another on the same widget.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool focused = hasFocus() && isEnabled();
        const qreal penWidth = focused ? 1.4 : 1.0;
        const qreal inset = penWidth / 2;
        const QRectF box =
            QRectF(0, kFieldTop, width(), kFieldBox).adjusted(inset, inset, -inset, -inset);
        const QPainterPath path = roundedPath(box, 12);
        p.fillPath(path, fieldFill());

        // The label moves from the middle of the box onto its top border as it floats.
        QFont labelFont = VantorTheme::uiFont(kLabelRest);
        // Goes from 13 to 11 pixels; halfway, at float_ 0.5, it is 12. The size is rounded to
        // whole pixels while the position below moves smoothly.
        labelFont.setPixelSize(
            std::max(1, int(std::lround(kLabelRest + (kLabelFloat - kLabelRest) * float_))));
        const QFontMetricsF fm(labelFont);
        const qreal restY = box.center().y();
        const qreal floatY = box.top();
        // Centre of the label: without focus the box runs from 7.5 to 54.5, so at rest it is 31,
        // on the border 7.5 and halfway 19.25.
        const qreal labelY = restY + (floatY - restY) * float_;
        const qreal labelX = kFieldPadX;
        const QRectF labelRect(labelX, labelY - fm.height() / 2,
                               std::min(fm.horizontalAdvance(label_), box.width() - 2 * labelX),
                               fm.height());

        // The border leaves a gap where the floating label crosses it.
        p.save();
        // Up to the halfway point the border stays whole. After it the clip is the widget minus
        // the label with 4 pixels to either side, so the stroke is not drawn behind the text.
        if (float_ > 0.5 && !label_.isEmpty()) {
            QPainterPath clip;
            clip.addRect(rect());
            QPainterPath gap;
            gap.addRect(labelRect.adjusted(-4, 0, 4, 0));
            p.setClipPath(clip.subtracted(gap));
        }
        p.setPen(QPen(focused ? primary() : hairline(), penWidth));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        p.restore();

        // While the label rests inside the box it stands in for the placeholder.
        p.setFont(labelFont);
        p.setPen(isEnabled() ? mutedText() : withAlpha(mutedText(), 0x80));
        p.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(label_, Qt::ElideRight, labelRect.width()));
    }
    QLineEdit::paintEvent(event);
}

// ---------------------------------------------------------------------------------------------
// LinkButton, IconBtn

LinkButton::LinkButton(QString text, QColor color, Action onPressed, QWidget* parent)
    : QAbstractButton(parent), color_(std::move(color)), onPressed_(std::move(onPressed)) {
    setText(text);
    setFont(VantorTheme::uiFont(14, 600));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onPressed_) {
            Action act = onPressed_;
            act();
        }
    });
}

void LinkButton::setColor(QColor color) {
    color_ = std::move(color);
    update();
}

void LinkButton::setHorizontalPadding(int padding) {
    padding_ = padding;
    // Layouts keep the old size hint until told, so a new padding needs updateGeometry() besides
    // the repaint.
    updateGeometry();
    update();
}

QSize LinkButton::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text()) + 2 * padding_, 36};
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    if (isEnabled() && (underMouse() || isDown() || hasFocus()))
        p.fillPath(roundedPath(r, r.height() / 2), withAlpha(color_, isDown() ? 0x26 : 0x14));
    p.setPen(isEnabled() ? color_ : withAlpha(color_, 0x80));
    p.setFont(font());
    p.drawText(r, Qt::AlignCenter, text());
}

IconBtn::IconBtn(QString iconName, QColor color, Action onPressed, QString toolTip, QWidget* parent)
    : QAbstractButton(parent),
      iconName_(std::move(iconName)),
      color_(std::move(color)),
      onPressed_(std::move(onPressed)) {
    setFixedSize(40, 40);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    if (!toolTip.isEmpty()) {
        setToolTip(toolTip);
        // The button shows no text, so the tooltip serves as its name for screen readers; without
        // one the name stays unset.
        setAccessibleName(toolTip);
    }
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onPressed_) {
            Action act = onPressed_;
            act();
        }
    });
}

QSize IconBtn::sizeHint() const {
    return {40, 40};
}

void IconBtn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isEnabled() && (underMouse() || isDown() || hasFocus())) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(color_, isDown() ? 0x26 : 0x14));
        p.drawEllipse(QRectF(rect()));
    }
    if (!isEnabled())
        p.setOpacity(0.5);
    const int size = 20;
    // The icon is centred: 20 inside 40 leaves 10 on either side. Asking for the pixel ratio at
    // paint time keeps it sharp after a move to another screen.
    p.drawPixmap((width() - size) / 2, (height() - size) / 2,
                 vantorIconPixmap(iconName_, color_, size, devicePixelRatioF()));
}

// ---------------------------------------------------------------------------------------------
// BusyBar

BusyBar::BusyBar(int width, QWidget* parent) : QWidget(parent), anim_(new QVariantAnimation(this)) {
    setFixedSize(width, 4);
    anim_->setStartValue(0.0);
    anim_->setEndValue(1.0);
    anim_->setDuration(1400);
    anim_->setLoopCount(-1);
    connect(anim_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

BusyBar::~BusyBar() = default;

void BusyBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The switch is read when the bar appears; turning motion off later takes effect at the next
    // show.
    if (motion::enabled())
        anim_->start();
}

void BusyBar::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    anim_->stop();
}

void BusyBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(primary(), 0x3D));
    p.drawRoundedRect(r, 2, 2);
    // A segment that runs across and wraps around; still at 30-65 % without motion.
    const qreal t =
        anim_->state() == QAbstractAnimation::Running ? anim_->currentValue().toReal() : 0.45;
    const qreal segment = 0.35 * r.width();
    // At t = 0 the segment ends at the left edge and at t = 1 it starts at the right one, so the
    // loop restarts out of sight. For a width of 200 the segment is 70 and start goes from -70 to
    // 200.
    const qreal start = -segment + t * (r.width() + segment);
    p.setClipRect(r);
    p.setBrush(primary());
    p.drawRoundedRect(QRectF(r.left() + start, r.top(), segment, r.height()), 2, 2);
}

// ---------------------------------------------------------------------------------------------
// Dialogs

namespace {

dialog_test::Handler& dialogHandler() {
    static dialog_test::Handler handler;
    return handler;
}

// Wakes the waiting coroutine from the event loop, never from inside the signal that closed
// or destroyed the dialog.
class DialogLatch : public QObject {
    Q_OBJECT
public:
    void post(int result) {
        result_ = result;
        if (posted_)
            return;
        posted_ = true;
        // Bound to this object, so the queued call is dropped if the latch is destroyed first.
        // done_ is set before the signal, since the coroutine may resume inside fired().
        QMetaObject::invokeMethod(
            this,
            [this] {
                done_ = true;
                Q_EMIT fired();
            },
            Qt::QueuedConnection);
    }
    bool done() const { return done_; }
    int result() const { return result_; }

Q_SIGNALS:
    void fired();

private:
    int result_ = QDialog::Rejected;
    bool posted_ = false;
    bool done_ = false;
};

} // namespace

namespace dialog_test {
void setHandler(Handler handler) {
    dialogHandler() = std::move(handler);
}
} // namespace dialog_test

VantorDialog::VantorDialog(QWidget* owner, const QString& title)
    : QDialog(owner ? owner->window() : nullptr) {
    setWindowTitle(title);
    setMinimumWidth(340);
    setMaximumWidth(560);
    auto* outer = new QVBoxLayout(this);
    // The right margin is 16, and the heading and body add 8 of their own to match the 24 on the
    // left. The action row does not, so its buttons reach 8 pixels further right.
    outer->setContentsMargins(24, 22, 16, 14);
    outer->setSpacing(14);
    auto* heading = vantorLabel(title, VantorTheme::uiFont(20, 600), palette::text());
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setContentsMargins(0, 0, 8, 0);
    outer->addWidget(heading);
    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 8, 0);
    body_->setSpacing(10);
    outer->addLayout(body_);
    actions_ = new QHBoxLayout;
    actions_->setSpacing(4);
    // The stretch comes first, so buttons added later line up at the right in the order of the
    // addAction calls.
    actions_->addStretch(1);
    outer->addSpacing(4);
    outer->addLayout(actions_);
}

LinkButton* VantorDialog::addAction(const QString& text, int result, Action onPressed) {
    auto* button = new LinkButton(text, secondary(), {}, this);
    QPointer<VantorDialog> self(this);
    connect(button, &QAbstractButton::clicked, this, [self, result, onPressed] {
        if (onPressed)
            onPressed();
        // onPressed may have deleted the dialog, which self then shows as null. A result of -1
        // means the button leaves the dialog open.
        if (self && result != -1)
            self->done(result);
    });
    actions_->addWidget(button);
    return button;
}

QCoro::Task<int> VantorDialog::run() {
    // The latch lives in the coroutine's frame, not in the dialog, so it outlasts a dialog that is
    // deleted while open. It is also the context of both connections, which end with it.
    DialogLatch latch;
    connect(this, &QDialog::finished, &latch, [&latch](int result) { latch.post(result); });
    connect(this, &QObject::destroyed, &latch, [&latch] { latch.post(QDialog::Rejected); });
    open();
    if (dialogHandler()) {
        // A test handler gets the open dialog and may close it right here. It is called through a
        // copy, so it may install another one.
        dialog_test::Handler handler = dialogHandler();
        handler(*this);
    }
    // A close made by the handler is still queued here, so done() is normally false and fired
    // comes later. It is true if the handler ran the event loop itself; waiting then would not
    // end, as the signal has gone.
    if (!latch.done())
        co_await qCoro(&latch, &DialogLatch::fired);
    // Reads the latch and not the dialog, which may no longer exist.
    co_return latch.result();
}

void VantorDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), surface());
}

QCoro::Task<> vantorAlert(QWidget* owner, QString message) {
    auto* dialog = new VantorDialog(owner, QStringLiteral("Vantor Hosting"));
    dialog->setObjectName(QStringLiteral("vantorAlert"));
    // The dialog deletes itself once closed, so it must not be touched after the wait below.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* text = vantorLabel(message, VantorTheme::uiFont(14), mutedText());
    text->setObjectName(QStringLiteral("alertMessage"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    dialog->body()->addWidget(text);
    dialog->addAction(QStringLiteral("OK"), QDialog::Accepted)
        ->setObjectName(QStringLiteral("alertOk"));
    co_await dialog->run();
}

// ---------------------------------------------------------------------------------------------
// PanelShell and its rail

namespace {

// One line of text, cut with an ellipsis when it does not fit.
class ElidedLabel : public QWidget {
public:
    ElidedLabel(QString text, QFont font, QColor color, QWidget* parent = nullptr)
        : QWidget(parent), text_(std::move(text)), color_(std::move(color)) {
        setFont(font);
        // Ignored makes the layout disregard the text's width, so a long name is cut instead of
        // widening the rail.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(fontMetrics().height());
        setAccessibleName(text_);
        setToolTip(text_);
    }
    void setText(QString text) {
        text_ = std::move(text);
        setAccessibleName(text_);
        setToolTip(text_);
        // A new text changes what is shown without a resize, so it is published here too.
        publish();
        update();
    }
    QString shownText() const { return fontMetrics().elidedText(text_, Qt::ElideRight, width()); }
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        publish();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(color_);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
    }

private:
    // What the line shows, for tests and accessibility tools.
    void publish() { setProperty("shownText", shownText()); }
    QString text_;
    QColor color_;
};

class Divider : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), hairline());
    }
};

// One entry of the rail: icon and label in a rounded box whose look follows `active`.
class Nav : public QAbstractButton {
public:
    Nav(QString icon, QString label, bool active, Action onTap, bool compact, QWidget* parent)
        : QAbstractButton(parent),
          icon_(std::move(icon)),
          onTap_(std::move(onTap)),
          compact_(compact),
          t_(active ? 1 : 0),
          anim_(lookAnimation(this, &t_)) {
        setText(label);
        setFont(VantorTheme::uiFont(14, 600));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(compact ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The property holds the state itself and t_ its look: setActive compares with the
        // property, while t_ may still be on its way.
        setProperty("active", active);
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (onTap_) {
                Action act = onTap_;
                act();
            }
        });
    }

    void setActive(bool active) {
        // Keeps a repeated call from restarting the animation; PanelShell::setCurrent relies on
        // this and calls without comparing.
        if (property("active").toBool() == active)
            return;
        setProperty("active", active);
        animateTo(anim_, t_, active ? 1 : 0);
    }

    QSize sizeHint() const override {
        // Left inset, icon, gap, text and right inset; a text 60 wide gives 114. paintEvent uses
        // the same 12, 18 and 10, so change them together.
        const int w = 12 + 18 + 10 + fontMetrics().horizontalAdvance(text()) + 14;
        return {w, compact_ ? 38 : 42};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath path = roundedPath(r, 12);
        p.fillPath(path, withAlpha(primary(), int(std::lround(0x24 * t_))));
        // The hover tint fades as t_ nears 1, so an entry under the pointer turns active without a
        // jump.
        if (t_ < 1 && underMouse())
            p.fillPath(path, withAlpha(faintFill(), int(faintFill().alpha() * (1 - t_))));
        if (t_ > 0) {
            p.setPen(QPen(withAlpha(primary(), int(std::lround(0x55 * t_))), 1));
            p.drawPath(path);
        }
        if (hasFocus()) {
            p.setPen(QPen(withAlpha(secondary(), 0x99), 1));
            p.drawPath(path);
        }
        const int iconSize = 18;
        const qreal dpr = devicePixelRatioF();
        const QColor iconColor = mix(mutedText(), secondary(), t_);
        p.drawPixmap(QPointF(12, (height() - iconSize) / 2.0),
                     vantorIconPixmap(icon_, iconColor, iconSize, dpr));
        p.setPen(mix(mutedText(), palette::text(), t_));
        p.setFont(font());
        p.drawText(r.adjusted(12 + iconSize + 10, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   text());
    }

private:
    QString icon_;
    Action onTap_;
    bool compact_;
    qreal t_;
    QVariantAnimation* anim_;
};

} // namespace

PanelShell::PanelShell(QString user, QString current, Action onServers, Action onAccount,
                       Action onLogout, QWidget* child, QWidget* parent)
    : QWidget(parent),
      user_(std::move(user)),
      current_(std::move(current)),
      onServers_(std::move(onServers)),
      onAccount_(std::move(onAccount)),
      onLogout_(std::move(onLogout)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    frame_ = new QWidget;
    layout_ = new QBoxLayout(QBoxLayout::LeftToRight, frame_);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // The divider goes in first: setChild appends the page after it and buildRail inserts the rail
    // at 0, which gives rail, divider, page in either direction.
    divider_ = new Divider(frame_);
    layout_->addWidget(divider_);
    backdrop_ = new EmberBackdrop(frame_, this);
    outer->addWidget(backdrop_);
    setChild(child);
    // Builds a rail at once; the window's width may not be final yet, so showEvent and resizeEvent
    // check again.
    chooseLayout();
}

void PanelShell::setChild(QWidget* child) {
    if (child_ == child)
        return;
    if (child_) {
        layout_->removeWidget(child_);
        retire(child_);
    }
    child_ = child;
    if (child) {
        layout_->addWidget(child, 1);
        // A reparented widget is hidden, so a page put into a shell already on screen is shown
        // explicitly.
        child->show();
    }
}

void PanelShell::setUser(QString user) {
    if (user_ == user)
        return;
    // Kept for the next rebuild even when no label shows it: the compact bar has none. The lookup
    // goes by object name; ElidedLabel declares no Q_OBJECT, so the type alone does not tell it
    // from another widget.
    user_ = std::move(user);
    if (auto* label = rail_ ? rail_->findChild<ElidedLabel*>(QStringLiteral("railUser")) : nullptr)
        label->setText(user_);
}

void PanelShell::setCurrent(QString current) {
    // Stored first, since buildRail reads it when the rail is made anew. A value other than the
    // two below leaves both entries inactive.
    current_ = std::move(current);
    if (!rail_)
        return;
    if (auto* nav = rail_->findChild<Nav*>(QStringLiteral("navServers")))
        nav->setActive(current_ == QLatin1String("servers"));
    if (auto* nav = rail_->findChild<Nav*>(QStringLiteral("navAccount")))
        nav->setActive(current_ == QLatin1String("account"));
}

void PanelShell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    chooseLayout();
}

void PanelShell::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    chooseLayout();
}

void PanelShell::chooseLayout() {
    const bool compact = window()->width() < kWideFrom;
    // Resizes arrive in a stream, so the rail is rebuilt just when the choice changes; built_ lets
    // the first call through whatever compact_ holds.
    if (built_ && compact == compact_)
        return;
    compact_ = compact;
    built_ = true;
    buildRail();
    layout_->setDirection(compact_ ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    if (compact_) {
        // setFixedHeight limits one direction; the fixed width of 1 left over from the wide layout
        // has to be lifted too, or the line would shrink to a dot.
        divider_->setMinimumWidth(0);
        divider_->setMaximumWidth(QWIDGETSIZE_MAX);
        divider_->setFixedHeight(1);
    } else {
        divider_->setMinimumHeight(0);
        divider_->setMaximumHeight(QWIDGETSIZE_MAX);
        divider_->setFixedWidth(1);
    }
}

void PanelShell::buildRail() {
    if (rail_) {
        // The old rail goes with its entries, so pointers into it must not be kept; setUser and
        // setCurrent look the parts up by name instead. It may hold the button being clicked,
        // which retire() allows for.
        layout_->removeWidget(rail_);
        retire(rail_);
    }
    rail_ = new QWidget(frame_);
    rail_->setObjectName(compact_ ? QStringLiteral("compactBar") : QStringLiteral("wideRail"));
    const bool servers = current_ == QLatin1String("servers");
    const bool account = current_ == QLatin1String("account");
    // These three read the members at click time and call a copy, since a callback such as logging
    // out may take the whole shell down.
    auto callServers = [this] {
        if (onServers_) {
            Action act = onServers_;
            act();
        }
    };
    auto callAccount = [this] {
        if (onAccount_) {
            Action act = onAccount_;
            act();
        }
    };
    auto callLogout = [this] {
        if (onLogout_) {
            Action act = onLogout_;
            act();
        }
    };
    auto* navServers = new Nav(QStringLiteral("server"), QStringLiteral("Servers"), servers,
                               callServers, compact_, rail_);
    navServers->setObjectName(QStringLiteral("navServers"));
    auto* navAccount = new Nav(QStringLiteral("person"), QStringLiteral("Account"), account,
                               callAccount, compact_, rail_);
    navAccount->setObjectName(QStringLiteral("navAccount"));
    auto* name = vantorLabel(QStringLiteral("Vantor Hosting"), VantorTheme::uiFont(15, 700),
                             palette::text(), rail_);

    if (compact_) {
        rail_->setFixedHeight(56);
        rail_->setMinimumWidth(0);
        rail_->setMaximumWidth(QWIDGETSIZE_MAX);
        auto* row = new QHBoxLayout(rail_);
        row->setContentsMargins(16, 8, 10, 8);
        row->setSpacing(6);
        row->addWidget(new LogoImage(28, rail_));
        row->addSpacing(6);
        row->addWidget(name);
        row->addStretch(1);
        row->addWidget(navServers);
        row->addWidget(navAccount);
        row->addSpacing(4);
        auto* logout = new IconBtn(QStringLiteral("logout"), mutedText(), callLogout,
                                   QStringLiteral("Log out"), rail_);
        logout->setObjectName(QStringLiteral("railLogout"));
        row->addWidget(logout);
    } else {
        rail_->setFixedWidth(232);
        rail_->setMinimumHeight(0);
        rail_->setMaximumHeight(QWIDGETSIZE_MAX);
        auto* col = new QVBoxLayout(rail_);
        col->setContentsMargins(16, 20, 14, 14);
        col->setSpacing(0);

        auto* header = new QHBoxLayout;
        header->setSpacing(10);
        header->addWidget(new LogoImage(40, rail_));
        auto* titles = new QVBoxLayout;
        titles->setSpacing(1);
        titles->addStretch(1);
        titles->addWidget(name);
        auto* host =
            new ElidedLabel(panel_config::host(), VantorTheme::uiFont(12), mutedText(), rail_);
        host->setObjectName(QStringLiteral("railHost"));
        titles->addWidget(host);
        titles->addStretch(1);
        header->addLayout(titles, 1);
        col->addLayout(header);
        col->addSpacing(16);
        col->addWidget(new IsolatedChip(rail_), 0, Qt::AlignLeft);
        col->addSpacing(22);
        col->addWidget(navServers);
        col->addSpacing(6);
        col->addWidget(navAccount);
        col->addStretch(1);
        auto* user = new ElidedLabel(user_, VantorTheme::uiFont(12), mutedText(), rail_);
        user->setObjectName(QStringLiteral("railUser"));
        col->addWidget(user);
        col->addSpacing(4);
        auto* logout = new LinkButton(QStringLiteral("Log out"), mutedText(), callLogout, rail_);
        logout->setObjectName(QStringLiteral("railLogout"));
        logout->setHorizontalPadding(0);
        col->addWidget(logout, 0, Qt::AlignLeft);
    }
    // Position 0 puts the new rail before the divider again; show() is needed because the frame
    // may already be visible.
    layout_->insertWidget(0, rail_);
    rail_->show();
}

// ---------------------------------------------------------------------------------------------
// PillTabs

namespace widgets_detail {

class Pill : public QAbstractButton {
public:
    Pill(const QString& label, bool selected, QWidget* parent)
        : QAbstractButton(parent), t_(selected ? 1 : 0), anim_(lookAnimation(this, &t_)) {
        setText(label);
        setFont(VantorTheme::uiFont(13, 600));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setProperty("selected", selected);
    }

    void setSelected(bool selected) {
        if (property("selected").toBool() == selected)
            return;
        setProperty("selected", selected);
        animateTo(anim_, t_, selected ? 1 : 0);
    }

    QSize sizeHint() const override {
        // 16 on either side; the height of 34 and the row's margins of 1 above and below fill the
        // 36 that PillTabs fixes.
        return {fontMetrics().horizontalAdvance(text()) + 2 * 16, 34};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath path = roundedPath(r, r.height() / 2);
        p.fillPath(path, mix(faintFill(), withAlpha(primary(), 0x2E), t_));
        if (t_ < 1 && underMouse())
            p.fillPath(path, faintFill());
        const QColor border =
            hasFocus() ? secondary() : mix(hairline(), withAlpha(primary(), 0x80), t_);
        p.setPen(QPen(border, 1));
        p.drawPath(path);
        p.setPen(mix(mutedText(), secondary(), t_));
        p.setFont(font());
        p.drawText(r, Qt::AlignCenter, text());
    }

private:
    qreal t_;
    QVariantAnimation* anim_;
};

} // namespace widgets_detail

namespace {

// Sideways scrolling also from an ordinary (vertical) wheel.
class SidewaysScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent* event) override {
        QScrollBar* bar = horizontalScrollBar();
        // A sideways wheel comes first; the vertical value stands in when x is 0.
        const int delta =
            event->angleDelta().x() != 0 ? event->angleDelta().x() : event->angleDelta().y();
        // With nothing to scroll the event is passed on, so a page around the tabs can scroll
        // instead.
        if (bar->maximum() == 0 || delta == 0) {
            event->ignore();
            return;
        }
        // One notch of an ordinary wheel is 120, which moves the row 60 pixels; a negative delta,
        // the wheel turned towards the user, brings later pills into view.
        bar->setValue(bar->value() - delta / 2);
        event->accept();
    }
};

} // namespace

PillTabs::PillTabs(QStringList tabs, int index, std::function<void(int)> onChanged, QWidget* parent)
    : QWidget(parent), tabs_(std::move(tabs)), index_(index), onChanged_(std::move(onChanged)) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new SidewaysScroll(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* row = new QWidget;
    row->setAutoFillBackground(false);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 1, 0, 1);
    layout->setSpacing(8);
    for (int i = 0; i < tabs_.size(); ++i) {
        auto* pill = new widgets_detail::Pill(tabs_.at(i), i == index_, row);
        pill->setObjectName(QStringLiteral("pill%1").arg(i));
        connect(pill, &QAbstractButton::clicked, this, [this, i, scroll, pill] {
            // Done before the callback, because that may destroy the tabs. With a gap of 8 between
            // pills, the margin of 24 lets 16 pixels of the neighbour show.
            scroll->ensureWidgetVisible(pill, 24, 0);
            if (onChanged_) {
                auto changed = onChanged_;
                // The selection is not changed here: the owner answers with setIndex, and until
                // then the old pill stays marked.
                changed(i);
            }
        });
        layout->addWidget(pill);
        pills_.push_back(pill);
    }
    layout->addStretch(1);
    scroll->setWidget(row);
    outer->addWidget(scroll);
    setFixedHeight(36);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PillTabs::setIndex(int index) {
    // Runs over the whole row; pills whose state is unchanged return at once. An index outside the
    // range, such as -1, leaves none selected. onChanged_ is not called from here, so an owner may
    // call this from its callback.
    index_ = index;
    for (std::size_t i = 0; i < pills_.size(); ++i)
        pills_[i]->setSelected(int(i) == index_);
}

#include "widgets.moc"
