#pragma once

// The program's own controls, shared by every screen, and the signed-in frame.
//
// Every control here is built from its parameters and keeps nothing else: an owner that wants a
// control to show new values calls its setters (the equivalent of building it again). Actions are
// plain callables; an absent one (an empty std::function) means "no action". Sizes are logical
// pixels, colours come from the palette by role (theme.h).

#include "core/errors.h"
#include "theme.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QMargins>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <vector>

class QBoxLayout;
class QLabel;
class QVariantAnimation;
class QVBoxLayout;

using Action = std::function<void()>;

// Takes a widget out of its parent and deletes it later. Owners use it to replace a child,
// also from inside one of that child's own event handlers.
void retire(QWidget* widget);

namespace widgets_detail {
class Ripple;
class Pill;
} // namespace widgets_detail

// ---------------------------------------------------------------------------------------------
// Motion. Tests switch animations off so that every change of look is immediate.
namespace motion {
void setEnabled(bool enabled);
bool enabled();
// Starts `animation` when motion is on; otherwise jumps to its end value at once.
void run(QVariantAnimation* animation);
} // namespace motion

// ---------------------------------------------------------------------------------------------
// Icons: the SVGs under assets/icons/<name>.svg, drawn in one colour.
// Names: server, person, logout, send, folder_up, folder_new, folder, file, delete, add, copy,
// refresh, key, save, back.
QPixmap vantorIconPixmap(const QString& name, const QColor& color, int size, qreal dpr = 1.0);
QIcon vantorIcon(const QString& name, const QColor& color, int size = 20);

// The logo image "assets/logo.png", square, at `size` logical pixels.
class LogoImage : public QWidget {
    Q_OBJECT
public:
    explicit LogoImage(int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int size_;
};

// A label in one of the theme's text slots, optionally in another colour role.
QLabel* vantorLabel(const QString& text, TextSlot slot, QWidget* parent = nullptr);
QLabel* vantorLabel(const QString& text, const QFont& font, const QColor& color,
                    QWidget* parent = nullptr);
void setLabelColor(QLabel* label, const QColor& color);

// ---------------------------------------------------------------------------------------------
// EmberBackdrop: the page background (solid fill, the primary glow from above, the dot grid)
// with `child` on top, filling it with no margin.
class EmberBackdrop : public QWidget {
    Q_OBJECT
public:
    explicit EmberBackdrop(QWidget* child = nullptr, QWidget* parent = nullptr);
    // Takes ownership; the previous child is deleted.
    void setChild(QWidget* child);
    QWidget* child() const { return child_; }

    // Paints the three background layers over `area`.
    static void paintBackdrop(QPainter& painter, const QRectF& area);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> child_;
    QPixmap cache_;
};

namespace widgets_detail {
// Centres of the dot grid's dots over an area of `size`, rows top to bottom, each row left to
// right: every (x, y) with x, y = 0, 28, 56, ... below the width and height.
std::vector<QPointF> dotGridPoints(const QSizeF& size);
} // namespace widgets_detail

// ---------------------------------------------------------------------------------------------
// GlassCard: rounded (18) panel, hairline border, white 0D → surface EB gradient; `child` at
// `padding`. With `onTap` the whole card is clickable and shows a press ripple.
class GlassCard : public QWidget {
    Q_OBJECT
public:
    GlassCard(QWidget* child, QMargins padding, Action onTap = {}, QWidget* parent = nullptr);
    // Takes ownership; the previous child is deleted.
    void setChild(QWidget* child);
    QWidget* child() const { return child_; }
    void setOnTap(Action onTap);
    bool isTappable() const { return bool(onTap_); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<QWidget> child_;
    Action onTap_;
    widgets_detail::Ripple* ripple_;
    bool pressed_ = false;
};

// ---------------------------------------------------------------------------------------------
// VantorBtn: the main action button, full width, 48 high, secondary → primary gradient, glow
// shadow. While `busy` the caption reads "Working…" and the button is disabled; otherwise it is
// enabled exactly when `onPressed` is given. text() is the caption shown.
class VantorBtn : public QAbstractButton {
    Q_OBJECT
public:
    VantorBtn(QString label, Action onPressed, bool busy = false, QWidget* parent = nullptr);
    void setLabel(QString label);
    void setOnPressed(Action onPressed);
    void setBusy(bool busy);
    bool busy() const { return busy_; }
    const QString& label() const { return label_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void sync();
    QString label_;
    Action onPressed_;
    bool busy_ = false;
    widgets_detail::Ripple* ripple_;
};

// ---------------------------------------------------------------------------------------------
// Pwr: compact outlined power button. Caption, border (35 %), fill (8 %) and ripple in `color`.
class Pwr : public QAbstractButton {
    Q_OBJECT
public:
    Pwr(QString label, QColor color, Action onPressed, QWidget* parent = nullptr);
    const QColor& color() const { return color_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QColor color_;
    Action onPressed_;
    widgets_detail::Ripple* ripple_;
};

// ---------------------------------------------------------------------------------------------
// StatusOrb: a dot 10 across in the colour of `state`, with a glow of that colour.
class StatusOrb : public QWidget {
    Q_OBJECT
public:
    explicit StatusOrb(QString state, QWidget* parent = nullptr);
    void setState(QString state);
    const QString& state() const { return state_; }
    // "running" → running; "starting"/"stopping" → transition; anything else → danger. Exact.
    static QColor colorFor(const QString& state);
    QColor color() const { return colorFor(state_); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString state_;
};

// ---------------------------------------------------------------------------------------------
// IsolatedChip: the "ISOLATED" badge.
class IsolatedChip : public QWidget {
    Q_OBJECT
public:
    explicit IsolatedChip(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// ---------------------------------------------------------------------------------------------
// VantorField: a one-line text field wearing the program's field look: a floating label (muted,
// 13), field fill, hairline border 1.0 / primary border 1.4 when focused, corners 12. The caller
// sets echo mode (passwords mask with "•" through the theme), font, Enter action, and may add
// trailing actions with QLineEdit::addAction(..., TrailingPosition).
class VantorField : public QLineEdit {
    Q_OBJECT
public:
    explicit VantorField(QString label, QWidget* parent = nullptr);
    const QString& label() const { return label_; }
    void setLabel(QString label);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateFloat();
    QString label_;
    qreal float_ = 0; // 0: label rests inside, 1: label floats on the top border
    QVariantAnimation* floatAnim_;
};

// The field decoration, as screens name it.
VantorField* vantorField(const QString& label, QWidget* parent = nullptr);

// ---------------------------------------------------------------------------------------------
// LinkButton: a text button (no face) whose caption is drawn in one colour role.
class LinkButton : public QAbstractButton {
    Q_OBJECT
public:
    LinkButton(QString text, QColor color, Action onPressed, QWidget* parent = nullptr);
    void setColor(QColor color);
    // Space left and right of the caption (12 by default; 0 lines it up with text above).
    void setHorizontalPadding(int padding);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int padding_ = 12;
    QColor color_;
    Action onPressed_;
};

// IconBtn: a round icon button (40 across) drawing an icon of assets/icons in one colour.
class IconBtn : public QAbstractButton {
    Q_OBJECT
public:
    IconBtn(QString iconName, QColor color, Action onPressed, QString toolTip = {},
            QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString iconName_;
    QColor color_;
    Action onPressed_;
};

// BusyBar: an indeterminate progress bar in the primary colour.
class BusyBar : public QWidget {
    Q_OBJECT
public:
    explicit BusyBar(int width, QWidget* parent = nullptr);
    ~BusyBar() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* anim_;
};

// ---------------------------------------------------------------------------------------------
// Dialogs. VantorDialog is the program's modal dialog: surface background, a title in the text
// colour, a body, and a row of text-button actions at the bottom right. It never runs a nested
// event loop: run() opens it and completes with the result code when it has closed (also when
// it is destroyed with its owner, then with QDialog::Rejected).
class VantorDialog : public QDialog {
    Q_OBJECT
public:
    VantorDialog(QWidget* owner, const QString& title);
    QVBoxLayout* body() const { return body_; }
    // Adds a text button to the action row; a click calls `onPressed`, then closes the dialog
    // with `result` when `result` is not -1.
    LinkButton* addAction(const QString& text, int result, Action onPressed = {});
    // Opens the dialog (window-modal over its owner) and completes when it has closed.
    // The completion resumes from the event loop, never from inside the dialog's destruction.
    QCoro::Task<int> run();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* body_;
    QBoxLayout* actions_;
};

// Test hook for every VantorDialog: called right after a dialog has opened, so a test can read
// it and answer it (accept(), reject(), click a button) at once or later. Empty: no hook.
namespace dialog_test {
using Handler = std::function<void(VantorDialog& dialog)>;
void setHandler(Handler handler);
} // namespace dialog_test

// vantorAlert: "Vantor Hosting" / `message` / "OK". Returns at once; the task completes when
// the dialog has been closed in any way. Object names: "vantorAlert", "alertMessage", "alertOk".
QCoro::Task<> vantorAlert(QWidget* owner, QString message);


// ---------------------------------------------------------------------------------------------
// PanelShell: the signed-in frame. A window 880 wide or more shows the rail (232 wide) at the
// left; below, a bar across the top. `current` is "servers" or "account" (exact); the entries
// call their action on every click. The layout follows the width of the window the frame stands
// in, chosen again on every resize. Object names: "wideRail" or "compactBar", "navServers",
// "navAccount" (property "active"), "railLogout" (the sign-out control of either layout),
// "railUser" and "railHost" (wide only; property "shownText" holds the possibly cut line).
class PanelShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 880;

    PanelShell(QString user, QString current, Action onServers, Action onAccount, Action onLogout,
               QWidget* child, QWidget* parent = nullptr);
    void setUser(QString user);
    void setCurrent(QString current);
    // Takes ownership; the previous child is deleted.
    void setChild(QWidget* child);
    QWidget* child() const { return child_; }
    bool isCompact() const { return compact_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void chooseLayout();
    void buildRail();
    QString user_, current_;
    Action onServers_, onAccount_, onLogout_;
    EmberBackdrop* backdrop_;
    QWidget* frame_;
    QBoxLayout* layout_;
    QWidget* rail_ = nullptr;
    QWidget* divider_;
    QPointer<QWidget> child_;
    bool compact_ = false;
    bool built_ = false;
};

// ---------------------------------------------------------------------------------------------
// PillTabs: a row of pills, one per label, scrolling sideways when too wide. A click calls
// `onChanged(position)`, also on the selected pill; the owner stores it and calls setIndex.
// Pills are named "pill0", "pill1", ... and carry the property "selected".
class PillTabs : public QWidget {
    Q_OBJECT
public:
    PillTabs(QStringList tabs, int index, std::function<void(int)> onChanged,
             QWidget* parent = nullptr);
    void setIndex(int index);
    int index() const { return index_; }
    const QStringList& tabs() const { return tabs_; }

private:
    QStringList tabs_;
    int index_;
    std::function<void(int)> onChanged_;
    std::vector<widgets_detail::Pill*> pills_;
};
