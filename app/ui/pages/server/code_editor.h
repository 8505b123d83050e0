#pragma once

// The file editor's text area: plain text in the monospace family, no border, line numbers in a
// gutter at the left. Enter inserts a line break; tabs are kept as they are typed.

#include "app_export.h"

#include <QPlainTextEdit>

class VANTOR_APP_EXPORT CodeEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CodeEditor(QWidget* parent = nullptr);

    int gutterWidth() const;
    // Finds `text` after the cursor (before it with `backward`), wrapping round once. False when
    // the text is nowhere in the document.
    bool findText(const QString& text, bool backward = false);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class LineGutter;
    void paintGutter(QPaintEvent* event);
    void updateGutterWidth();

    QWidget* _gutter;
};
