#pragma once

// The notices in the signed-in frame: a bell with the number of unread notices, and the list it
// opens over the page (newest first; a click on a notice opens its server's console). The list
// stands inside the window, so it works wherever the window does, with or without a desktop
// notification service or a tray. Seen notices are marked read when the list closes.
//
// Object names: "noticeBell" (property "unread"), "noticePanel", its rows "noticeRow" (property
// "noticeId"), "noticesEmpty".

#include "app_export.h"
#include "ui/accessible.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class NoticeList;
class QVBoxLayout;

class VANTOR_APP_EXPORT NoticeBell : public QAbstractButton, public a11y::Control {
    Q_OBJECT
public:
    NoticeBell(NoticeList& list, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QAccessibleInterface* makeAccessible() override;
    int unread() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void sync();
    QPointer<NoticeList> _list;
};

class VANTOR_APP_EXPORT NoticePanel : public QWidget, public a11y::Control {
    Q_OBJECT
public:
    static constexpr int kWidth = 360;

    NoticePanel(NoticeList& list, QWidget* parent);
    // Shown beside `anchor` (the bell), inside this panel's parent.
    void openBeside(QWidget* anchor, bool below);
    // Hides it; what it showed counts as seen.
    void dismiss();
    QAccessibleInterface* makeAccessible() override;

Q_SIGNALS:
    void opened(quint64 id);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();
    QPointer<NoticeList> _list;
    QVBoxLayout* _rows;
    QWidget* _body;
    QPointer<QWidget> _anchor;
};
