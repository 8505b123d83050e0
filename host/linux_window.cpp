#include "linux_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <utility>
#include <vector>

class LinuxHostWindow::TopLevel : public QWidget {
public:
    explicit TopLevel(LinuxHostWindow* owner) : _owner(owner) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        // The close may come from inside the view (a widget of the application closing its
        // window); tear the view down once that call has returned.
        QTimer::singleShot(0, &_owner->_context, [owner = _owner] { owner->onClosed(); });
    }

private:
    LinuxHostWindow* _owner;
};

namespace {

constexpr char kTopLevel[] = "vantorTopLevel";

// Assistive technology reads a plain widget window as a filler; ours is the program's frame.
QAccessibleInterface* topLevelAccessible(const QString& className, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (className != QLatin1String("QWidget") || !widget || !widget->isWindow() ||
        !widget->property(kTopLevel).toBool())
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

} // namespace

LinuxHostWindow::LinuxHostWindow(EngineProject project) : _project(std::move(project)) {}

LinuxHostWindow::~LinuxHostWindow() {
    destroyWindow();
}

bool LinuxHostWindow::createWindow(const QString& title, QPoint origin, QSize size) {
    destroyWindow();
    static const bool factory = [] {
        QAccessible::installFactory(topLevelAccessible);
        return true;
    }();
    Q_UNUSED(factory);
    _window = std::make_unique<TopLevel>(this);
    _window->setProperty(kTopLevel, true);
    _window->setWindowTitle(title);
    _window->move(origin);
    _window->resize(size);
    auto* layout = new QVBoxLayout(_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The window keeps the size it was given or that the user chose; the view fits into it, as a
    // native child window would, instead of growing it to the content's minimum.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    return onWindowCreated();
}

void LinuxHostWindow::showWindow() {
    if (!_window)
        return;
    _window->showNormal();
    // Each widget shown posts itself an update; the window's first expose may come before they
    // are delivered, and the whole window would be painted twice. Taken now, they join that paint.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
}

void LinuxHostWindow::destroyWindow() {
    onWindowDestroyed();
    _window.reset();
}

bool LinuxHostWindow::onWindowCreated() {
    const qreal ratio = _window->devicePixelRatioF();
    const QSize client = _window->contentsRect().size();

    std::vector<const char*> argv;
    const VantorEngineProperties properties = engineProperties(_project, argv);
    VantorEngineRef engine = VantorEngineCreate(&properties);
    _viewController.reset(VantorViewControllerCreate(static_cast<int>(client.width() * ratio),
                                                     static_cast<int>(client.height() * ratio),
                                                     engine));
    if (!_viewController || !VantorViewControllerGetEngine(_viewController.get()) ||
        !VantorViewControllerGetView(_viewController.get()))
        return false;

    attachContent(VantorViewGetWidget(VantorViewControllerGetView(_viewController.get())));
    VantorEngineSetNextFrameCallback(
        VantorViewControllerGetEngine(_viewController.get()),
        [](void* self) { static_cast<LinuxHostWindow*>(self)->showWindow(); }, this);
    VantorViewControllerForceRedraw(_viewController.get());
    return true;
}

void LinuxHostWindow::onWindowDestroyed() {
    _viewController.reset();
}

void LinuxHostWindow::onClosed() {
    destroyWindow();
    if (_quitWhenClosed)
        QCoreApplication::exit(0);
}

void LinuxHostWindow::attachContent(QWidget* content) {
    _window->layout()->addWidget(content);
    // Keyboard input goes into the view: to the widget the application focused, else the view.
    QWidget* inner = content->focusWidget();
    (inner ? inner : content)->setFocus(Qt::OtherFocusReason);
}
