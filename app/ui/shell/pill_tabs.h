#pragma once

#include "app_export.h"
#include "ui/accessible.h"

#include <QStringList>
#include <QWidget>

#include <vector>

class PillTab;

// PillTabs: a row of pills, one per label, scrolling sideways when too wide. A click emits
// changed(position), also on the selected pill; the row does not select by itself: the owner
// stores the position and calls setIndex. Pills are named "pill0", "pill1", ... and carry the
// property "selected".
class VANTOR_APP_EXPORT PillTabs : public QWidget, public a11y::Control {
    Q_OBJECT
public:
    PillTabs(QStringList tabs, int index, QWidget* parent = nullptr);
    void setIndex(int index);
    // A disabled pill cannot be chosen; it says why when hovered and to a screen reader.
    void setTabEnabled(int position, bool enabled, const QString& reason = {});
    bool isTabEnabled(int position) const;
    const QStringList& tabs() const { return _tabs; }

    QAccessibleInterface* makeAccessible() override;

Q_SIGNALS:
    void changed(int position);

private:
    QStringList _tabs;
    int _index;
    std::vector<PillTab*> _pills;
};
