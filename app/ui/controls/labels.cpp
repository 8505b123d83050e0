/*
 * Builds plain-text QLabels, with the slot and outside-text overloads all ending in the one that
 * takes a QString, font and colour. errorLine makes a hidden label that setErrorLine later fills
 * and shows, or hides again on empty text.
 */
#include "ui/controls/labels.h"

#include <QLabel>
#include <QPalette>

QLabel* vantorLabel(const QString& text, TextSlot slot, QWidget* parent) {
    return vantorLabel(text, VantorTheme::font(slot), VantorTheme::color(slot), parent);
}

QLabel* vantorLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    // Without PlainText, QLabel's automatic detection could render markup found in the text.
    label->setTextFormat(Qt::PlainText);
    setLabelColor(label, color);
    return label;
}

QLabel* vantorLabel(const OutsideText& text, TextSlot slot, QWidget* parent) {
    return vantorLabel(text.shown(), slot, parent);
}

QLabel* vantorLabel(const OutsideText& text, const QFont& font, const QColor& color,
                    QWidget* parent) {
    return vantorLabel(text.shown(), font, color, parent);
}

void setLabelColor(QLabel* label, const QColor& color) {
    // Starts from the label's own palette so its other roles stay as they were.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    label->setPalette(p);
}

QLabel* errorLine(const QString& objectName, QWidget* parent) {
    auto* line = vantorLabel(QString(), TextSlot::SmallBody, parent);
    setLabelColor(line, palette::danger());
    line->setObjectName(objectName);
    line->setWordWrap(true);
    line->hide();
    return line;
}

void setErrorLine(QLabel* line, const QString& text) {
    line->setText(outsideLine(text));
    line->setVisible(!text.isEmpty());
}
