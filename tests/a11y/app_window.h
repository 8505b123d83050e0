#pragma once

// One run of the program over the in-process simulator, on the offscreen display: the window as
// the keyboard and assistive technology meet it.

#include "panel_sim.h"
#include "ui/app.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <memory>

struct Window {
    std::unique_ptr<PanelSim> sim = std::make_unique<PanelSim>();
    std::unique_ptr<VantorNativeApp> app;

    bool start() {
        if (!sim->start())
            return false;
        app = std::make_unique<VantorNativeApp>(std::make_unique<VantorApi>(sim->url()));
        app->resize(1280, 760);
        app->show();
        QApplication::setActiveWindow(app.get());
        return QTest::qWaitForWindowActive(app.get());
    }
    // Signs in to the demo account through the sign-in page; true once the server list shows.
    bool signIn() {
        using Page = VantorNativeAppState::Page;
        if (!QTest::qWaitFor([this] { return state().page() == Page::login; }))
            return false;
        app->findChild<QLineEdit*>(QStringLiteral("loginUser"))->setText(sim->demoUser());
        app->findChild<QLineEdit*>(QStringLiteral("loginPassword"))->setText(sim->demoPassword());
        QTest::mouseClick(app->findChild<QWidget*>(QStringLiteral("loginButton")), Qt::LeftButton);
        return QTest::qWaitFor([this] { return state().page() == Page::home; }, 20000);
    }
    ~Window() {
        app.reset();
        sim.reset();
    }
    VantorNativeAppState& state() const { return app->state(); }
    QWidget* focused() const { return QApplication::focusWidget(); }
    void key(Qt::Key key) const {
        QWidget* target = focused() ? focused() : app.get();
        QTest::keyClick(target, key);
    }
};
