/*
 * Lays out the signed-in frame and switches its navigation between a side rail and a top bar as
 * the window's width crosses two thresholds. buildRail() discards the old rail and makes a new one
 * from the stored members whenever the layout, the rail extra or the notice list changes, so
 * whatever must survive a switch has to live in a member and not in a rail widget. setUser() and
 * setCurrent() store their value and then patch the present rail, finding its parts by object
 * name. The page, the divider, the extra and the notice panel stand outside that cycle.
 */
#include "ui/shell/panel_shell.h"

#include "theme.h"
#include "ui/controls/elided_label.h"
#include "ui/controls/ember_backdrop.h"
#include "ui/controls/focus_ring.h"
#include "ui/controls/icon_btn.h"
#include "ui/controls/isolated_chip.h"
#include "ui/controls/labels.h"
#include "ui/controls/link_button.h"
#include "ui/controls/logo_image.h"
#include "ui/controls/retire.h"
#include "ui/shell/nav_entry.h"
#include "ui/shell/notice_bell.h"
#include "view_state/notice_list.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>

using namespace palette;

namespace {

// A line filling its whole rectangle; chooseLayout() makes it one pixel wide or one pixel high.
class Divider : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), hairline());
    }
};

} // namespace

PanelShell::PanelShell(OutsideText user, QString host, QString current, QWidget* child,
                       QWidget* parent)
    : QWidget(parent),
      _user(std::move(user)),
      _host(std::move(host)),
      _current(std::move(current)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _frame = new QWidget;
    _layout = new QBoxLayout(QBoxLayout::LeftToRight, _frame);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    _divider = new Divider(_frame);
    // The rail is later inserted at index 0, in front of this divider.
    _layout->addWidget(_divider);
    _backdrop = new EmberBackdrop(_frame, this);
    outer->addWidget(_backdrop);
    // No rail exists yet, so the tab order is not linked here; chooseLayout() builds the rail, and
    // buildRail() links it to the page at its end.
    setChild(child);
    chooseLayout();
}

namespace {

// The rail is read first, down the left, then the page; Tab follows, however the two were made.
void railBeforePage(QWidget* rail, QWidget* page) {
    // Either side can be missing: the rail during construction, the page when the child is null.
    if (!rail || !page)
        return;
    const std::vector<QWidget*> railControls = focus::controlsInLayout(rail);
    const std::vector<QWidget*> pageControls = focus::controlsInLayout(page);
    // Only the seam is set, from the rail's last control to the page's first; the order inside
    // each stays as it was. With no control on one side there is nothing to join.
    if (!railControls.empty() && !pageControls.empty())
        QWidget::setTabOrder(railControls.back(), pageControls.front());
}

} // namespace

void PanelShell::setChild(QWidget* child) {
    // Replacing deletes the old page, so setting the same page again must stop here.
    if (_child == child)
        return;
    replaceChild(_layout, _child, child, 1);
    if (child) {
        child->show();
        railBeforePage(_rail, child);
    }
}

void PanelShell::setRailExtra(QWidget* extra) {
    if (_extra == extra)
        return;
    // The old extra belongs to its page, so it is detached and not deleted. Left under the rail,
    // it would be destroyed with it.
    if (_extra) {
        _extra->hide();
        _extra->setParent(nullptr);
    }
    _extra = extra;
    if (_built)
        buildRail();
}

NoticeBell* PanelShell::bell() const {
    return _bell;
}

NoticePanel* PanelShell::noticePanel() const {
    return _noticePanel;
}

void PanelShell::setNotices(NoticeList* notices) {
    if (_notices == notices)
        return;
    _notices = notices;
    // Deleting the panel also clears the guarded pointer, so with a null list buildRail() finds
    // neither a panel to dismiss nor notices to make a bell for.
    delete _noticePanel.data();
    if (_notices) {
        // A child of the shell and not of the rail, so it can lie over the page and outlast a
        // rebuilt rail.
        _noticePanel = new NoticePanel(*_notices, this);
        connect(_noticePanel, &NoticePanel::opened, this, &PanelShell::noticeOpened);
    }
    if (_built)
        buildRail();
}

void PanelShell::setUser(OutsideText user) {
    if (_user == user)
        return;
    _user = std::move(user);
    // The compact bar has no such label. The new address then only waits in _user until the next
    // wide rail is built.
    if (auto* label =
            _rail ? _rail->findChild<ElidedLabel*>(QStringLiteral("railUser")) : nullptr) {
        label->setText(_user);
        label->setToolTip(_user.shown());
    }
}

void PanelShell::setCurrent(QString current) {
    _current = std::move(current);
    if (!_rail)
        return;
    // With a value other than the two known names, both entries end up inactive.
    if (auto* nav = _rail->findChild<NavEntry*>(QStringLiteral("navServers")))
        nav->setActive(_current == QLatin1String("servers"));
    if (auto* nav = _rail->findChild<NavEntry*>(QStringLiteral("navAccount")))
        nav->setActive(_current == QLatin1String("account"));
}

void PanelShell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    chooseLayout();
}

void PanelShell::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The frame may have been built before it was placed in its final window, so the width is read
    // again once it shows.
    chooseLayout();
}

void PanelShell::chooseLayout() {
    // At 880 the rail is wide, at 879 it becomes the bar with labels, and at 559 the bar keeps
    // icons only. As the label threshold is the lower one, icons-only always implies compact.
    const bool compact = window()->width() < kWideFrom;
    const bool iconsOnly = window()->width() < kLabelsFrom;
    // Resize events come in quick succession; without this check each would rebuild the rail. The
    // first call passes because _built is still false.
    if (_built && compact == _compact && iconsOnly == _iconsOnly)
        return;
    _compact = compact;
    _iconsOnly = iconsOnly;
    _built = true;
    buildRail();
    _layout->setDirection(_compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    if (_compact) {
        // A fixed size sets both minimum and maximum, so the width fixed for the rail layout must
        // be released here, or the line would stay one pixel wide. The other branch does the same
        // for the height.
        _divider->setMinimumWidth(0);
        _divider->setMaximumWidth(QWIDGETSIZE_MAX);
        _divider->setFixedHeight(1);
    } else {
        _divider->setMinimumHeight(0);
        _divider->setMaximumHeight(QWIDGETSIZE_MAX);
        _divider->setFixedWidth(1);
    }
}

void PanelShell::buildRail() {
    if (_extra) {
        // Out of the rail that goes, so that it does not go with it.
        _extra->hide();
        _extra->setParent(_frame);
    }
    if (_rail) {
        _layout->removeWidget(_rail);
        retire(_rail);
    }
    _rail = new QWidget(_frame);
    _rail->setObjectName(_compact ? QStringLiteral("compactBar") : QStringLiteral("wideRail"));
    const bool servers = _current == QLatin1String("servers");
    const bool account = _current == QLatin1String("account");
    auto* navServers =
        new NavEntry(QStringLiteral("server"), QStringLiteral("Servers"), servers, _compact, _rail);
    navServers->setObjectName(QStringLiteral("navServers"));
    connect(navServers, &QAbstractButton::clicked, this, &PanelShell::serversRequested);
    auto* navAccount =
        new NavEntry(QStringLiteral("person"), QStringLiteral("Account"), account, _compact, _rail);
    navAccount->setObjectName(QStringLiteral("navAccount"));
    connect(navAccount, &QAbstractButton::clicked, this, &PanelShell::accountRequested);
    auto* name = vantorLabel(QStringLiteral("Vantor Hosting"), VantorTheme::uiFont(15, 700),
                             palette::text(), _rail);
    // An open panel was placed beside the old bell, which goes with the old rail.
    if (_noticePanel)
        _noticePanel->dismiss();
    // Cleared first, so that without notices the layouts below see no bell to add.
    _bell = nullptr;
    if (_notices) {
        _bell = new NoticeBell(*_notices, _rail);
        NoticeBell* bell = _bell;
        // Safe to capture by value: a change of _compact always rebuilds the rail, and with it the
        // bell and this handler.
        const bool below = _compact;
        connect(bell, &QAbstractButton::clicked, this, [this, bell, below] {
            if (!_noticePanel)
                return;
            // The bell toggles: a second click closes the list.
            if (_noticePanel->isVisible())
                _noticePanel->dismiss();
            else
                _noticePanel->openBeside(bell, below);
        });
    }

    QAbstractButton* logout = nullptr;
    if (_compact) {
        _rail->setFixedHeight(56);
        _rail->setMinimumWidth(0);
        _rail->setMaximumWidth(QWIDGETSIZE_MAX);
        auto* row = new QHBoxLayout(_rail);
        row->setContentsMargins(16, 8, 10, 8);
        row->setSpacing(6);
        row->addWidget(new LogoImage(28, _rail));
        row->addSpacing(6);
        row->addWidget(name);
        name->setVisible(!_iconsOnly);
        // The name never holds the window wider: it goes before the entries do.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        name->setMinimumWidth(0);
        navServers->setIconOnly(_iconsOnly);
        navAccount->setIconOnly(_iconsOnly);
        // Takes up the spare width, which pushes the entries, bell and sign-out to the right end.
        row->addStretch(1);
        row->addWidget(navServers);
        row->addWidget(navAccount);
        row->addSpacing(4);
        if (_bell)
            row->addWidget(_bell);
        logout =
            new IconBtn(QStringLiteral("logout"), mutedText(), QStringLiteral("Log out"), _rail);
        row->addWidget(logout);
    } else {
        _rail->setFixedWidth(232);
        _rail->setMinimumHeight(0);
        _rail->setMaximumHeight(QWIDGETSIZE_MAX);
        auto* col = new QVBoxLayout(_rail);
        col->setContentsMargins(16, 20, 14, 14);
        col->setSpacing(0);

        auto* header = new QHBoxLayout;
        header->setSpacing(10);
        header->addWidget(new LogoImage(40, _rail));
        auto* titles = new QVBoxLayout;
        titles->setSpacing(1);
        // This stretch and the one after the host centre the two lines against the taller logo.
        titles->addStretch(1);
        titles->addWidget(name);
        auto* host = new ElidedLabel(_host, VantorTheme::uiFont(12), mutedText(), _rail);
        host->setObjectName(QStringLiteral("railHost"));
        // The label may cut a long host name, so the tooltip carries it in full.
        host->setToolTip(_host);
        titles->addWidget(host);
        titles->addStretch(1);
        header->addLayout(titles, 1);
        col->addLayout(header);
        col->addSpacing(16);
        col->addWidget(new IsolatedChip(_rail), 0, Qt::AlignLeft);
        col->addSpacing(22);
        col->addWidget(navServers);
        col->addSpacing(6);
        col->addWidget(navAccount);
        // Only this layout takes the extra; with the bar it stays hidden under _frame, where the
        // start of this method put it. Changing the parent hides a widget, hence the show() after
        // it is added.
        if (_extra) {
            col->addSpacing(26);
            _extra->setParent(_rail);
            col->addWidget(_extra);
            _extra->show();
        }
        // Pushes the user line and the sign-out row to the bottom of the rail.
        col->addStretch(1);
        auto* user = new ElidedLabel(_user, VantorTheme::uiFont(12), mutedText(), _rail);
        user->setObjectName(QStringLiteral("railUser"));
        user->setToolTip(_user.shown());
        col->addWidget(user);
        col->addSpacing(4);
        auto* link = new LinkButton(QStringLiteral("Log out"), mutedText(), _rail);
        link->setHorizontalPadding(0);
        auto* last = new QHBoxLayout;
        last->setSpacing(0);
        last->addWidget(link, 0, Qt::AlignLeft | Qt::AlignVCenter);
        last->addStretch(1);
        if (_bell)
            last->addWidget(_bell, 0, Qt::AlignVCenter);
        col->addLayout(last);
        logout = link;
    }
    // Both layouts have set `logout` by now, so its name and signal are the same whichever control
    // was made.
    logout->setObjectName(QStringLiteral("railLogout"));
    connect(logout, &QAbstractButton::clicked, this, &PanelShell::logoutRequested);
    // Index 0 keeps the rail before the divider and the page, which stay in the layout across
    // rebuilds.
    _layout->insertWidget(0, _rail);
    // A child added to a parent already on screen stays hidden until it is shown.
    _rail->show();
    // The extra comes from elsewhere and joined the focus chain at its end.
    focus::orderByLayout(_rail);
    // Must follow the ordering above, which settles the rail's last control. A rebuilt rail is
    // newer than the page, so Tab would otherwise reach it after the page.
    railBeforePage(_rail, _child);
}
