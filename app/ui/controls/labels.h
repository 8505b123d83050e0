#pragma once

// Labels in the theme's text slots.

#include "app_export.h"
#include "core/text.h"
#include "theme.h"

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// A plain-text label in one of the theme's text slots, or in a given font and colour.
VANTOR_APP_EXPORT QLabel* vantorLabel(const QString& text, TextSlot slot,
                                      QWidget* parent = nullptr);
VANTOR_APP_EXPORT QLabel* vantorLabel(const QString& text, const QFont& font, const QColor& color,
                                      QWidget* parent = nullptr);
// Outside text (a name from the panel) in a label: shown escaped, never as given.
VANTOR_APP_EXPORT QLabel* vantorLabel(const OutsideText& text, TextSlot slot,
                                      QWidget* parent = nullptr);
VANTOR_APP_EXPORT QLabel* vantorLabel(const OutsideText& text, const QFont& font,
                                      const QColor& color, QWidget* parent = nullptr);
VANTOR_APP_EXPORT void setLabelColor(QLabel* label, const QColor& color);
// A line for a refusal beside what it is about: the danger colour, wrapping, hidden while empty.
VANTOR_APP_EXPORT QLabel* errorLine(const QString& objectName, QWidget* parent);
// Says `text` (a panel's message: outside text) on the line, or hides the line when it is "".
VANTOR_APP_EXPORT void setErrorLine(QLabel* line, const QString& text);
