// The application's entry, called by the engine once it has made the QApplication and the view.

#include "../embedder/app_entry.h"
#include "app_export.h"
#include "assets.h"
#include "core/client.h"
#include "core/heap.h"
#include "core/panel_config.h"
#include "core/secret_store.h"
#include "startup_trace.h"
#include "theme.h"
#include "ui/app.h"
#include "ui/controls/logo_image.h"
#include "ui/shell/panel_shell.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLocale>
#include <QPointer>
#include <QStandardPaths>

#include <cstdio>
#include <exception>

// Resolved by the engine by name at run time: the one symbol it needs.
extern "C" VANTOR_APP_EXPORT int vantor_app_main(const VantorEntryContext* context) {
    startup_trace::mark("entry");
    heap::returnLargeBlocks();
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!context || !context->view || !app) {
        std::fprintf(stderr, "Vantor Hosting: the engine handed over no widget application or "
                             "view; nothing to show.\n");
        return 1;
    }

    // The cookie store lives under the per-user application data folder named after these.
    QCoreApplication::setOrganizationName(QStringLiteral("Vantor Hosting"));
    QCoreApplication::setApplicationName(QStringLiteral("Vantor Hosting"));
    if (QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).isEmpty()) {
        std::printf("Vantor Hosting: the application data folder service gave no folder "
                    "(no per-user data location); the program may not work as expected.\n");
        std::fflush(stdout);
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    assets::setRoot(QString::fromUtf8(context->assetPath ? context->assetPath : ""));
    VantorTheme::apply(*app);
    // The sign-in page's, the splash's and the frame's, read meanwhile on another core.
    LogoImage::prepare({44, 96, 28, 40});
    startup_trace::mark("theme");

    QWidget* view = context->view;
    try {
        // The environment is read here, once: from now on the client holds the panel's origin.
        auto api = std::make_unique<VantorApi>(panel_config::configuredUrl());
        // The API key is kept by the system's credential store; without one, for this run only.
        api->setSecretStore(systemSecretStore(QStringLiteral("Vantor Hosting")));
        auto* root = new VantorNativeApp(std::move(api), view);
        auto* layout = view->layout() ? view->layout() : new QVBoxLayout(view);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(root);
        // The host's window shows the view; the root follows it.
        root->show();
        startup_trace::mark("root");
        if (startup_trace::enabled()) {
            QPointer<VantorNativeApp> shown(root);
            startup_trace::watchFrames([shown]() -> QString {
                const QWidget* page = shown ? shown->currentPage() : nullptr;
                if (const auto* shell = qobject_cast<const PanelShell*>(page))
                    page = shell->child();
                return page ? QString::fromLatin1(page->metaObject()->className()) : QString();
            });
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Vantor Hosting cannot start: %s\n", error.what());
        return 1;
    }
    return 0;
}
