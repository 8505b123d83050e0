#include "app_entry.h"
#include "embedder.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QLayout>
#include <QLibrary>
#include <QLoggingCategory>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <ios>
#include <memory>
#include <string>
#include <vector>

// The engine's own area; the application's categories are its own business.
Q_LOGGING_CATEGORY(lcEngine, "vantor.engine")

namespace {

QString programFolder() {
    return QCoreApplication::applicationDirPath();
}

QString pathText(const VantorPathChar* path) {
    if (!path)
        return {};
#ifdef _WIN32
    return QString::fromWCharArray(path);
#else
    return QFile::decodeName(path);
#endif
}

QString resolvePath(const VantorPathChar* path) {
    const QString text = pathText(path);
    if (text.isEmpty() || !QDir::isRelativePath(text))
        return text;
    return QDir::cleanPath(QDir(programFolder()).absoluteFilePath(text));
}

qreal screenRatio() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

// Watches every paint inside the view while a next-frame callback waits, so that the callback
// fires after whichever widget of the view got painted (opaque children spare the view its own).
class FrameWatcher : public QObject {
public:
    void arm(QWidget* view, VantorVoidCallback callback, void* userData) {
        _view = view;
        _callback = callback;
        _userData = userData;
        if (!_installed) {
            qApp->installEventFilter(this);
            _installed = true;
        }
    }
    void setView(QWidget* view) { _view = view; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !_callback || !_view || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget != _view && !_view->isAncestorOf(widget))
            return false;
        const VantorVoidCallback callback = _callback;
        void* const userData = _userData;
        _callback = nullptr;
        _userData = nullptr;
        qApp->removeEventFilter(this);
        _installed = false;
        // Run once the paint (and the flush that follows it) is complete, not in the middle of it.
        QTimer::singleShot(0, this, [callback, userData] { callback(userData); });
        return false;
    }

private:
    QPointer<QWidget> _view;
    VantorVoidCallback _callback = nullptr;
    void* _userData = nullptr;
    bool _installed = false;
};

} // namespace

struct VantorEngine {
    // Declared first so that it goes last: everything below may need the application object.
    std::vector<std::string> qtArgs;
    std::vector<char*> qtArgv;
    int qtArgc = 0;
    std::unique_ptr<QApplication> ownedApplication;

    QString assetsPath;
    QString icuDataPath;
    QString libraryPath;
    QByteArray entrypoint;
    std::vector<std::string> arguments;
    std::vector<const char*> argumentPointers;
    QByteArray assetsPathUtf8;

    // Never unloaded: the application's types stay registered with Qt until the process ends.
    std::unique_ptr<QLibrary> library;
    VantorAppEntry entry = nullptr;

    std::unique_ptr<FrameWatcher> frameWatcher;
    QPointer<QWidget> view;
};

struct VantorView {
    QPointer<QWidget> widget;
};

#ifdef _WIN32
namespace {

// The host's top-level window and the view's widget window, made to act as one window.
//
// The user closes the host's window (WM_CLOSE); the application's close guard and close-to-tray
// listen for Qt's close event on its own window, the view. So a WM_CLOSE is first put to the
// view as a close event, and kept from the host when ignored. A close the application makes
// itself (its window's close(), once the user agreed or from the tray's "Quit") closes the host's
// window in turn. And a view the application hides (to the tray) or shows again hides or shows
// the host's window with it.
class TopLevelBridge : public QObject {
public:
    explicit TopLevelBridge(QWidget* view) : _view(view) { view->installEventFilter(this); }

    // False when the host may go on closing.
    bool keepOpen() {
        if (!_view)
            return false;
        QCloseEvent close;
        _fromHost = true;
        QCoreApplication::sendEvent(_view, &close);
        _fromHost = false;
        return !close.isAccepted();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != _view || event->spontaneous())
            return false;
        const HWND top = root();
        if (!top)
            return false;
        switch (event->type()) {
        case QEvent::Close:
            // Reached only when none of the application's filters kept the window open.
            if (!_fromHost)
                PostMessageW(top, WM_CLOSE, 0, 0);
            break;
        case QEvent::Hide:
            if (IsWindowVisible(top)) {
                _hiddenWithView = true;
                ShowWindow(top, SW_HIDE);
            }
            break;
        case QEvent::Show:
            if (_hiddenWithView) {
                _hiddenWithView = false;
                ShowWindow(top, IsIconic(top) ? SW_RESTORE : SW_SHOW);
                SetForegroundWindow(top);
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    // The host's window, once the view sits in it.
    HWND root() const {
        if (!_view || !_view->testAttribute(Qt::WA_WState_Created))
            return nullptr;
        const HWND own = reinterpret_cast<HWND>(_view->winId());
        const HWND top = GetAncestor(own, GA_ROOT);
        return top && top != own ? top : nullptr;
    }

    QPointer<QWidget> _view;
    bool _fromHost = false;
    bool _hiddenWithView = false;
};

} // namespace
#endif

struct VantorViewController {
    // The engine outlives the view: the view holds the application's widgets.
    std::unique_ptr<VantorEngine> engine;
    VantorView view;
#ifdef _WIN32
    std::unique_ptr<TopLevelBridge> bridge;
#endif

    ~VantorViewController() {
        // The host may have parented the view into its own window and deleted it with that.
        delete view.widget.data();
    }
};

namespace {

bool ensureApplication(VantorEngine& engine) {
    if (QCoreApplication::instance()) {
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            return true;
        qCWarning(lcEngine, "a QCoreApplication without widgets is running; the view needs a "
                            "QApplication");
        return false;
    }
#ifdef __GLIBC__
    engine.qtArgs.emplace_back(program_invocation_name ? program_invocation_name : "vantor");
#else
    engine.qtArgs.emplace_back("vantor");
#endif
    for (const std::string& argument : engine.arguments)
        engine.qtArgs.push_back(argument);
    for (std::string& argument : engine.qtArgs)
        engine.qtArgv.push_back(argument.data());
    engine.qtArgc = static_cast<int>(engine.qtArgs.size());
    engine.qtArgv.push_back(nullptr);
    engine.ownedApplication = std::make_unique<QApplication>(engine.qtArgc, engine.qtArgv.data());
    return true;
}

} // namespace

extern "C" {

VantorEngineRef VantorEngineCreate(const VantorEngineProperties* properties) {
    if (!properties) {
        qCWarning(lcEngine, "no engine properties given");
        return nullptr;
    }
    if (properties->entrypointArgc < 0 ||
        (properties->entrypointArgc > 0 && !properties->entrypointArgv)) {
        qCWarning(lcEngine, "the argument count %d does not match the argument list",
                  properties->entrypointArgc);
        return nullptr;
    }
    auto engine = std::make_unique<VantorEngine>();
    for (int i = 0; i < properties->entrypointArgc; ++i) {
        const char* argument = properties->entrypointArgv[i];
        engine->arguments.emplace_back(argument ? argument : "");
    }
    for (const std::string& argument : engine->arguments)
        engine->argumentPointers.push_back(argument.c_str());

    if (!ensureApplication(*engine))
        return nullptr;

    engine->assetsPath = resolvePath(properties->assetsPath);
    engine->assetsPathUtf8 = engine->assetsPath.toUtf8();
    engine->icuDataPath = resolvePath(properties->icuDataPath);
    engine->libraryPath = resolvePath(properties->aotLibraryPath);
    engine->entrypoint = properties->entrypoint && *properties->entrypoint
                             ? QByteArray(properties->entrypoint)
                             : QByteArray(VANTOR_APP_ENTRY_SYMBOL);

    if (engine->libraryPath.isEmpty()) {
        qCWarning(lcEngine, "no application library path given");
        return nullptr;
    }
    engine->library = std::make_unique<QLibrary>(engine->libraryPath);
    // Bind every symbol now: a library that does not fit fails here, with its reason, instead of
    // ending the program when the missing piece is first called.
    engine->library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!engine->library->load()) {
        qCWarning(lcEngine, "cannot load the application library %s: %s",
                  qPrintable(QDir::toNativeSeparators(engine->libraryPath)),
                  qPrintable(engine->library->errorString()));
        return nullptr;
    }
    engine->entry =
        reinterpret_cast<VantorAppEntry>(engine->library->resolve(engine->entrypoint.constData()));
    if (!engine->entry) {
        qCWarning(lcEngine, "the application library %s has no entry point %s",
                  qPrintable(QDir::toNativeSeparators(engine->libraryPath)),
                  engine->entrypoint.constData());
        return nullptr;
    }
    engine->frameWatcher = std::make_unique<FrameWatcher>();
    return engine.release();
}

bool VantorEngineDestroy(VantorEngineRef engine) {
    if (!engine)
        return false;
    delete engine;
    return true;
}

void VantorEngineSetNextFrameCallback(VantorEngineRef engine, VantorVoidCallback callback,
                                      void* userData) {
    if (!engine || !callback)
        return;
    engine->frameWatcher->arm(engine->view, callback, userData);
}

void VantorEngineReloadSystemFonts(VantorEngineRef engine) {
    // Qt reads the system's fonts once, through fontconfig, and has no public call to read them
    // again; fonts installed while the program runs show up after a restart.
    Q_UNUSED(engine);
}

VantorViewControllerRef VantorViewControllerCreate(int width, int height, VantorEngineRef engine) {
    if (!engine) {
        qCWarning(lcEngine, "cannot create a view without an engine");
        return nullptr;
    }
    auto controller = std::make_unique<VantorViewController>();
    controller->engine.reset(engine);
    if (width <= 0 || height <= 0) {
        qCWarning(lcEngine, "cannot create a view of %d x %d pixels", width, height);
        return nullptr;
    }
    const qreal ratio = screenRatio();
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("engineView"));
    view->resize(qMax(1, qRound(width / ratio)), qMax(1, qRound(height / ratio)));
    controller->view.widget = view;
    engine->view = view;
    engine->frameWatcher->setView(view);

    const VantorEntryContext context{
        view, engine->assetsPathUtf8.constData(), static_cast<int>(engine->arguments.size()),
        engine->arguments.empty() ? nullptr : engine->argumentPointers.data()};
    const int result = engine->entry(&context);
    if (result != 0) {
        qCWarning(lcEngine, "the application's entry %s failed with %d",
                  engine->entrypoint.constData(), result);
        return nullptr;
    }
#ifdef _WIN32
    controller->bridge = std::make_unique<TopLevelBridge>(view);
#endif
    return controller.release();
}

void VantorViewControllerDestroy(VantorViewControllerRef controller) {
    delete controller;
}

VantorEngineRef VantorViewControllerGetEngine(VantorViewControllerRef controller) {
    return controller ? controller->engine.get() : nullptr;
}

VantorViewRef VantorViewControllerGetView(VantorViewControllerRef controller) {
    return controller && controller->view.widget ? &controller->view : nullptr;
}

void VantorViewControllerForceRedraw(VantorViewControllerRef controller) {
    if (!controller || !controller->view.widget)
        return;
    QWidget* view = controller->view.widget;
    if (view->isVisible()) {
        // Qt skips a widget that opaque children cover, so each of them is asked to paint again.
        view->update();
        for (QWidget* child : view->findChildren<QWidget*>())
            child->update();
        return;
    }
    // Not on screen yet (the host shows its window after the first frame): draw the frame off
    // screen, with the layouts settled as they will be when shown.
    view->ensurePolished();
    if (QLayout* layout = view->layout())
        layout->activate();
    for (QWidget* child : view->findChildren<QWidget*>()) {
        child->ensurePolished();
        if (QLayout* layout = child->layout())
            layout->activate();
    }
    // One pixel is enough to run the paint that tells the host the content is there: the whole
    // frame, drawn into an image of the window's size, cost start-up a full paint and megabytes
    // that nobody looks at before the real frame is drawn on screen.
    const qreal ratio = view->devicePixelRatioF();
    QImage frame(QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    frame.fill(Qt::transparent);
    view->render(&frame, QPoint(), QRegion(0, 0, 1, 1));
}

QWidget* VantorViewGetWidget(VantorViewRef view) {
    return view ? view->widget.data() : nullptr;
}

uintptr_t VantorViewGetNativeWindow(VantorViewRef view) {
    if (!view || !view->widget)
        return 0;
    return static_cast<uintptr_t>(view->widget->winId());
}

#ifdef _WIN32
bool VantorViewControllerHandleTopLevelWindowProc(VantorViewControllerRef controller, HWND window,
                                                  UINT message, WPARAM wparam, LPARAM lparam,
                                                  LRESULT* result) {
    // The view is a native child window with Qt's own window procedure: input, paint and DPI
    // changes reach it directly. Of the top-level's messages only its close concerns the view.
    Q_UNUSED(window);
    Q_UNUSED(wparam);
    Q_UNUSED(lparam);
    if (message == WM_CLOSE && controller && controller->bridge && controller->bridge->keepOpen()) {
        if (result)
            *result = 0;
        return true;
    }
    return false;
}

UINT VantorGetDpiForMonitor(HMONITOR monitor) {
    // GetDpiForMonitor exists from Windows 8.1 on; looked up at run time so that older systems
    // fall back to the system DPI.
    using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    constexpr int effectiveDpi = 0;
    UINT dpi = 0;
    if (HMODULE shcore = LoadLibraryA("Shcore.dll")) {
        auto getDpi = reinterpret_cast<GetDpiForMonitorFunction>(
            reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
        UINT dpiY = 0;
        if (!getDpi || getDpi(monitor, effectiveDpi, &dpi, &dpiY) != S_OK)
            dpi = 0;
        FreeLibrary(shcore);
    }
    if (dpi == 0) {
        HDC screen = GetDC(nullptr);
        dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
        ReleaseDC(nullptr, screen);
    }
    return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

void VantorResyncOutputStreams(void) {
    // Qt's messages go through the C runtime's stderr, which the host has just reopened; the C++
    // streams are tied back to it here.
    std::ios::sync_with_stdio(true);
}
#endif

} // extern "C"
