#pragma once

// The tray: an icon with the number of servers running and a menu to bring the window back or
// quit; its balloon is one of the ways notices reach the desktop (notices.h). Closing the window
// while servers are watched hides it instead, when the user keeps that setting and the desktop has
// a tray to come back from; without a tray (some desktops, offscreen tests) nothing is hidden and
// closing quits as before.

#include "app_export.h"
#include "core/server_watch.h"
#include "core/text.h"

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

// Whether closing the window hides it into the tray rather than ending the program.
VANTOR_APP_EXPORT bool closeKeepsRunning(bool trayAvailable, bool keepInTray, int watched);
VANTOR_APP_EXPORT QString trayToolTip(int running);
// The logo with the count in a badge (none for 0); drawn once per change of the count.
VANTOR_APP_EXPORT QPixmap trayPixmap(int running);

// Object names: menu "trayMenu" with actions "trayOpen" and "trayQuit".
class VANTOR_APP_EXPORT AppTray : public QObject {
    Q_OBJECT
public:
    // Watches `window`'s close; reads the setting at each close through `keepInTray`.
    AppTray(QWidget* window, ServerWatch& watch, std::function<bool()> keepInTray,
            QObject* parent = nullptr);
    ~AppTray() override;

    QMenu* menu() const { return _menu.get(); }
    QAction* openAction() const { return _open; }
    QAction* quitAction() const { return _quit; }
    // The desktop shows a tray (the icon exists).
    bool available() const { return _available; }
    // The icon, where the desktop has a tray; else null.
    QSystemTrayIcon* icon() const { return _icon; }
    QString toolTip() const { return trayToolTip(_running); }
    // Test only: behave as if the desktop had a tray, without making an icon.
    void setAvailableForTesting(bool available) { _available = available; }

    void showWindow();
    void quit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setRunning(int running);

    QPointer<QWidget> _window;
    ServerWatch& _watch;
    std::function<bool()> _keepInTray;
    std::unique_ptr<QMenu> _menu;
    QAction* _open = nullptr;
    QAction* _quit = nullptr;
    QSystemTrayIcon* _icon = nullptr;
    bool _available = false;
    bool _quitting = false;
    int _running = 0;
};
