/*
 * Keeps the program reachable from the desktop's tray while its window is hidden. Counts from
 * ServerWatch arrive in setRunning, which redraws the icon through trayPixmap and takes its
 * tooltip from trayToolTip. The window's close event passes through eventFilter, where
 * closeKeepsRunning chooses between hiding and letting the close go on. quit() raises a flag
 * before it closes the window, so that the same filter lets that close through.
 */
#include "ui/shell/tray.h"

#include "assets.h"
#include "theme.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QWidget>

bool closeKeepsRunning(bool trayAvailable, bool keepInTray, int watched) {
    // Hiding without a tray would leave a program the user cannot reach; hiding with nothing
    // watched would keep a program running that does nothing.
    return trayAvailable && keepInTray && watched > 0;
}

QString trayToolTip(int running) {
    if (running == 0)
        return QStringLiteral("Vantor Hosting: no servers running");
    return running == 1 ? QStringLiteral("Vantor Hosting: 1 server running")
                        : QStringLiteral("Vantor Hosting: %1 servers running").arg(running);
}

QPixmap trayPixmap(int running) {
    const int side = 64;
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap logo(assets::path(QStringLiteral("assets/logo.png")));
    if (!logo.isNull())
        p.drawPixmap(QRect(0, 0, side, side), logo);
    // The badge covers x 24 to 64 and y 32 to 64, the lower right corner; its radius of 16 is half
    // its height, so the ends are round. A count of 100 becomes "99+", and three characters take
    // the smaller font to fit.
    if (running > 0) {
        const QString text = running > 99 ? QStringLiteral("99+") : QString::number(running);
        const QRect badge(side - 40, side - 32, 40, 32);
        p.setPen(Qt::NoPen);
        p.setBrush(palette::running());
        p.drawRoundedRect(badge, 16, 16);
        p.setPen(palette::black());
        p.setFont(VantorTheme::uiFont(text.size() > 2 ? 16 : 22, 700));
        p.drawText(badge, Qt::AlignCenter, text);
    }
    p.end();
    return pixmap;
}

AppTray::AppTray(QWidget* window, ServerWatch& watch, std::function<bool()> keepInTray,
                 QObject* parent)
    : QObject(parent),
      _window(window),
      _watch(watch),
      _keepInTray(std::move(keepInTray)),
      _menu(std::make_unique<QMenu>()) {
    _menu->setObjectName(QStringLiteral("trayMenu"));
    _open = _menu->addAction(QStringLiteral("Open Vantor Hosting"));
    _open->setObjectName(QStringLiteral("trayOpen"));
    _menu->addSeparator();
    _quit = _menu->addAction(QStringLiteral("Quit"));
    _quit->setObjectName(QStringLiteral("trayQuit"));
    connect(_open, &QAction::triggered, this, &AppTray::showWindow);
    connect(_quit, &QAction::triggered, this, &AppTray::quit);

    _available = QSystemTrayIcon::isSystemTrayAvailable();
    if (_available) {
        _icon = new QSystemTrayIcon(this);
        // The icon does not own its context menu; _menu keeps it alive.
        _icon->setContextMenu(_menu.get());
        connect(_icon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger ||
                        reason == QSystemTrayIcon::DoubleClick)
                        showWindow();
                });
    }
    connect(&_watch, &ServerWatch::runningCountChanged, this, &AppTray::setRunning);
    // The count is applied before show(), so the icon appears with a picture and a tooltip in
    // place.
    setRunning(_watch.runningCount());
    if (_icon)
        _icon->show();
    if (_window)
        _window->installEventFilter(this);
}

AppTray::~AppTray() {
    if (_window)
        _window->removeEventFilter(this);
}

void AppTray::setRunning(int running) {
    // _running starts at 0, so a first count of 0 looks unchanged; the empty icon tells that
    // nothing has been drawn yet.
    const bool first = _icon && _icon->icon().isNull();
    if (running == _running && !first)
        return;
    _running = running;
    if (_icon) {
        _icon->setIcon(QIcon(trayPixmap(running)));
        _icon->setToolTip(toolTip());
    }
}

void AppTray::showWindow() {
    if (!_window)
        return;
    _window->showNormal();
    _window->raise();
    _window->activateWindow();
}

void AppTray::quit() {
    _quitting = true;
    // The window's own close ends the program the way the host has set up.
    if (_window)
        _window->close();
}

bool AppTray::eventFilter(QObject* watched, QEvent* event) {
    // The setting and the watched count are read at this moment, so a change made while the window
    // was open counts at once. Returning true after ignore() keeps the close from the window
    // itself.
    if (watched == _window && event->type() == QEvent::Close && !_quitting &&
        closeKeepsRunning(_available, _keepInTray ? _keepInTray() : false, _watch.watchedCount())) {
        event->ignore();
        _window->hide();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
