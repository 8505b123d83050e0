#pragma once

// An activity log on screen: the server's (the Activity tab) or the account's (on the Account
// page). Kinds to filter by as pills over the list; the list newest first, one painted row per
// entry (its sentence, then when, from where, through an API key), the next page read as the
// user scrolls near the end. A click on a row shows its properties under it, and hides them
// again; the exact time is on hover.

#include "app_export.h"
#include "core/client.h"
#include "view_state/activity_state.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

class PillTabs;
class QLabel;

class VANTOR_APP_EXPORT ActivityModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { DetailRole = Qt::UserRole + 1, PropertiesRole };

    ActivityModel(const ActivityState& state, QObject* parent = nullptr);
    // After entries were added at the end, or all replaced (`reset`).
    void refresh(bool reset);
    void setNow(QDateTime now) { _now = std::move(now); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    const ActivityState& _state;
    int _rows = 0;
    QDateTime _now;
};

class VANTOR_APP_EXPORT ActivityDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 56;
    static constexpr int kLineHeight = 18;
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Object names: "activityKinds" (pills), "activityList", "activityStatus" (loading, the end, or
// nothing yet), "loadError".
class VANTOR_APP_EXPORT ActivityView : public QWidget {
    Q_OBJECT
public:
    // An empty `server` shows the account's own activity.
    ActivityView(QString server, VantorApi& api, QWidget* parent = nullptr);

    const ActivityState& state() const { return _state; }
    QListView* list() const { return _list; }
    void setKind(int kind);
    // Reads the next page when the end of the list is near (or the list does not fill the view).
    void readMoreIfNear();
    // Shows or hides the properties of a row.
    void toggle(int row);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void read(int page);
    void updateStatus();

    QString _server;
    VantorApi& _api;
    ActivityState _state;
    ActivityModel* _model;
    PillTabs* _kinds;
    QListView* _list;
    QLabel* _status;
    QLabel* _loadError;
};
