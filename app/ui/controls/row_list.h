#pragma once

// The lists of the workspace tabs and the account page: a scrolling column of rows, each a card
// with a title, a line under it and its actions at the right.

#include "app_export.h"
#include "core/text.h"
#include "ui/accessible.h"
#include "ui/controls/glass_card.h"

#include <QColor>
#include <QList>
#include <QScrollArea>
#include <QString>

class ElidedLabel;
class QHBoxLayout;
class QVBoxLayout;

// Object names of the parts: "rowTitle", "rowDetail" (ElidedLabels: long texts end in "…").
// The title is always a name from outside (a backup, a database, a key); a detail that holds
// one composes it from an OutsideText.
class VANTOR_APP_EXPORT ListRow : public GlassCard, public a11y::Control {
    Q_OBJECT
public:
    ListRow(const OutsideText& title, QString detail, QColor detailColor,
            QWidget* parent = nullptr);
    // Puts `widget` at the right end, after the ones added before.
    void addTrailing(QWidget* widget);
    QString title() const;
    QString detail() const;
    QColor detailColor() const { return _detailColor; }

    QAccessibleInterface* makeAccessible() override;

private:
    ElidedLabel* _title;
    ElidedLabel* _detail;
    QColor _detailColor;
    QHBoxLayout* _trailing;
};

// Takes the height it is given; rows stand at the top, in order.
class VANTOR_APP_EXPORT RowList : public QScrollArea {
    Q_OBJECT
public:
    explicit RowList(QWidget* parent = nullptr);
    // Replaces every row; the list owns them.
    void setRows(const QList<QWidget*>& rows);
    QList<QWidget*> rows() const { return _rows; }

private:
    QWidget* _content;
    QVBoxLayout* _column;
    QList<QWidget*> _rows;
};
