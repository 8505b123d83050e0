#pragma once

#include "app_export.h"
#include "core/text.h"

#include <QLineEdit>
#include <QString>

class QPlainTextEdit;
class QVariantAnimation;

// VantorField: a one-line text field wearing the program's field look: a floating label (muted,
// 13), field fill, hairline border 1.0 / primary border 1.4 when focused, corners 12. The caller
// sets echo mode (passwords mask with "•" through the theme), font and what Enter does, and may
// add trailing actions with QLineEdit::addAction(..., TrailingPosition).
class VANTOR_APP_EXPORT VantorField : public QLineEdit {
    Q_OBJECT
public:
    explicit VantorField(QString label, QWidget* parent = nullptr);
    const QString& label() const { return _label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateFloat();
    QString _label;
    qreal _float = 0; // 0: label rests inside, 1: label floats on the top border
    QVariantAnimation* _floatAnim;
};

// A multi-line text box (QPlainTextEdit) in the fields' look: fill, hairline border, primary
// border when focused, corners 12.
VANTOR_APP_EXPORT void giveFieldLook(QPlainTextEdit* box);

// The field decoration, as screens name it.
VANTOR_APP_EXPORT VantorField* vantorField(const QString& label, QWidget* parent = nullptr);
// A field named by outside text (a variable's key from the panel): the label shows it escaped.
VANTOR_APP_EXPORT VantorField* vantorField(const OutsideText& label, QWidget* parent = nullptr);
