#pragma once

#include "app_export.h"
#include "core/text.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class EmberBackdrop;
class NoticeBell;
class NoticeList;
class NoticePanel;
class QBoxLayout;

// PanelShell: the signed-in frame. A window 880 wide or more shows the rail (232 wide) at the
// left; below, a bar across the top. `current` is "servers" or "account" (exact); the entries
// emit their signal on every click. The layout follows the width of the window the frame stands
// in, chosen again on every resize. `user` is the account's e-mail address as the panel gives
// it. `host` is the panel's host name, shown under the product
// name in the wide rail. Object names: "wideRail" or "compactBar", "navServers", "navAccount"
// (property "active"), "railLogout" (the sign-out control of either layout), "railUser" and
// "railHost" (wide only; property "shownText" holds the possibly cut line); the notices' bell
// and list as notice_bell.h names them.
class VANTOR_APP_EXPORT PanelShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 880;
    // Below this the bar keeps the entries' icons only and drops the product name.
    static constexpr int kLabelsFrom = 560;

    PanelShell(OutsideText user, QString host, QString current, QWidget* child,
               QWidget* parent = nullptr);
    void setUser(OutsideText user);
    void setCurrent(QString current);
    // Takes ownership; the previous child is deleted.
    void setChild(QWidget* child);
    QWidget* child() const { return _child; }
    // A section of the page's own for the wide rail, under the entries (the page keeps it and
    // deletes it; null for none). The narrow bar has no room for it and leaves it out.
    void setRailExtra(QWidget* extra);
    QWidget* railExtra() const { return _extra; }
    // The notices the bell counts and lists (null: no bell). The list is the caller's.
    void setNotices(NoticeList* notices);
    NoticeBell* bell() const;
    NoticePanel* noticePanel() const;
    bool isCompact() const { return _compact; }
    bool isIconsOnly() const { return _iconsOnly; }

Q_SIGNALS:
    void serversRequested();
    void accountRequested();
    void logoutRequested();
    // A notice chosen in the bell's list.
    void noticeOpened(quint64 id);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void chooseLayout();
    void buildRail();
    OutsideText _user;
    QString _host, _current;
    EmberBackdrop* _backdrop;
    QWidget* _frame;
    QBoxLayout* _layout;
    QWidget* _rail = nullptr;
    QWidget* _divider;
    QPointer<QWidget> _child;
    QPointer<QWidget> _extra;
    QPointer<NoticeList> _notices;
    QPointer<NoticeBell> _bell;
    QPointer<NoticePanel> _noticePanel;
    bool _compact = false;
    bool _iconsOnly = false;
    bool _built = false;
};
