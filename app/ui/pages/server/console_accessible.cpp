/*
 * Presents the console output to assistive technology as a read-only, multi-line terminal. Callers
 * speak in character offsets; the console text turns each into a line and column, the widget acts
 * on that, and results are turned back into offsets the same way. No text or selection is stored
 * here, so each answer reflects the widget at the time of the call.
 */
#include "ui/pages/server/console_accessible.h"

#include "ui/pages/server/console_output.h"

#include <QAccessibleWidget>
#include <QFontMetrics>

namespace {

class OutputAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit OutputAccessible(ConsoleOutput* o) : QAccessibleWidget(o, QAccessible::Terminal) {}

    ConsoleOutput* output() const { return static_cast<ConsoleOutput*>(widget()); }
    const ConsoleText& lines() const { return output()->text(); }

    // The name and description; the text by offsets is below.
    QString text(QAccessible::Text kind) const override {
        // The placeholder stands in while there is no output, unless a description was set on the
        // widget, which then wins.
        if (kind == QAccessible::Description && output()->showsPlaceholder() &&
            output()->accessibleDescription().isEmpty())
            return output()->placeholder();
        return QAccessibleWidget::text(kind);
    }

    // The cast matters: with two base classes the text interface lies at another address than the
    // object itself, and a void pointer carries no type to correct it later.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        // There is at most one selection, so another index, or no selection, reports the empty
        // range 0 to 0.
        if (index == 0 && output()->hasSelection()) {
            *start = int(lines().offsetOf(output()->selectionStart()));
            *end = int(lines().offsetOf(output()->selectionEnd()));
        }
    }
    int selectionCount() const override { return output()->hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    // Collapses the selection onto its end, so cursorPosition() answers the same before and after.
    void removeSelection(int) override {
        const ConsolePosition at = output()->selectionEnd();
        output()->setSelection(at, at);
    }
    void setSelection(int, int start, int end) override {
        output()->setSelection(lines().positionOf(start), lines().positionOf(end));
    }
    // Reports the later end of the selection whichever way it was made: dragging back from offset
    // 9 to 4 still gives 9.
    int cursorPosition() const override { return int(lines().offsetOf(output()->selectionEnd())); }
    void setCursorPosition(int position) override {
        const ConsolePosition at = lines().positionOf(position);
        output()->setSelection(at, at);
        output()->ensureVisible(at.line);
    }
    QString text(int start, int end) const override {
        // An empty or reversed range gives no text.
        if (end <= start)
            return {};
        return lines().textBetween(lines().positionOf(start), lines().positionOf(end));
    }
    int characterCount() const override { return int(lines().characterCount()); }
    QRect characterRect(int offset) const override {
        const ConsolePosition at = lines().positionOf(offset);
        const QRect line = output()->lineRect(at.line);
        // A line out of view has no place on screen, so its rectangle is empty.
        if (line.isEmpty())
            return {};
        const QFontMetrics metrics(output()->font());
        const QRect local(line.left(), line.top(), metrics.averageCharWidth(), metrics.height());
        // Accessibility works in screen coordinates, the console in viewport coordinates, hence
        // the mapping here and its inverse in offsetAtPoint().
        return QRect(output()->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = output()->viewport()->mapFromGlobal(point);
        // Checked first because -1 is the answer for "no text here", while positionAt() gives a
        // position to convert.
        if (output()->lineAt(local) < 0)
            return -1;
        return int(lines().offsetOf(output()->positionAt(local)));
    }
    void scrollToSubstring(int start, int) override {
        output()->ensureVisible(lines().positionOf(start).line);
    }
    QString attributes(int offset, int* start, int* end) const override {
        *start = offset;
        *end = offset + 1;
        return {};
    }
};

} // namespace

// Each call creates a new interface object and keeps no hold on it here.
QAccessibleInterface* consoleOutputAccessible(ConsoleOutput* output) {
    return new OutputAccessible(output);
}
