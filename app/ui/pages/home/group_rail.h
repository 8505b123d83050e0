#pragma once

// The server list's groups as the frame's rail shows them: one entry per group (a click folds or
// unfolds it in the grid; a server card dropped on it moves that server into it) and a link to
// make a new group. It shows what the store holds and changes it; the rail only places it.
// Object names: "groupRail", "railGroup:" + name (property "collapsed"), "railNewGroup".

#include "app_export.h"
#include "ui/accessible.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class HomeStore;
class QVBoxLayout;

namespace home_detail {

// The mime type of a server card being dragged: its identifier, UTF-8.
inline constexpr char kServerMime[] = "application/x-vantor-server";

class VANTOR_APP_EXPORT GroupEntry : public QAbstractButton, public a11y::Control {
    Q_OBJECT
public:
    GroupEntry(QString name, int count, bool collapsed, QWidget* parent = nullptr);
    const QString& name() const { return _name; }
    bool collapsed() const { return _collapsed; }
    QSize sizeHint() const override;

    QAccessibleInterface* makeAccessible() override;

Q_SIGNALS:
    void serverDropped(const QString& identifier);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QString _name;
    int _count;
    bool _collapsed;
    bool _dropping = false;
};

class VANTOR_APP_EXPORT GroupRail : public QWidget, public a11y::Control {
    Q_OBJECT
public:
    explicit GroupRail(HomeStore& store, QWidget* parent = nullptr);
    // Rebuilds the entries from the store.
    void refresh();

    QAccessibleInterface* makeAccessible() override;

private:
    HomeStore& _store;
    QVBoxLayout* _entries;
};

} // namespace home_detail
