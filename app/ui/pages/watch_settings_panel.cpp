#include "ui/pages/watch_settings_panel.h"

#include "theme.h"
#include "ui/controls/labels.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

WatchSettingsPanel::WatchSettingsPanel(const WatchSettings& settings, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("watchSettings"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    col->addWidget(vantorLabel(QStringLiteral("Watched servers"), TextSlot::MediumTitle, this));

    _keepInTray =
        new QCheckBox(QStringLiteral("Keep running in the tray when the window closes"), this);
    _keepInTray->setObjectName(QStringLiteral("keepInTray"));
    _keepInTray->setFont(VantorTheme::uiFont(14));
    _keepInTray->setChecked(settings.keepInTray);
    col->addWidget(_keepInTray);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(vantorLabel(QStringLiteral("Followed live (at most)"), VantorTheme::uiFont(14),
                               palette::text(), this));
    _limit = new QSpinBox(this);
    _limit->setObjectName(QStringLiteral("sessionLimit"));
    _limit->setFont(VantorTheme::uiFont(14));
    _limit->setRange(0, WatchSettings::kMaxSessions);
    _limit->setValue(settings.sessionLimit);
    row->addWidget(_limit);
    row->addStretch(1);
    col->addLayout(row);

    auto* hint = vantorLabel(QStringLiteral("Watched servers beyond this number are checked every "
                                            "30 seconds. Mark a server to watch on its card."),
                             VantorTheme::uiFont(13), palette::mutedText(), this);
    hint->setWordWrap(true);
    col->addWidget(hint);

    connect(_keepInTray, &QCheckBox::toggled, this, [this] { Q_EMIT changed(this->settings()); });
    connect(_limit, &QSpinBox::valueChanged, this, [this] { Q_EMIT changed(this->settings()); });
}

WatchSettings WatchSettingsPanel::settings() const {
    WatchSettings out;
    out.keepInTray = _keepInTray->isChecked();
    out.sessionLimit = _limit->value();
    return out;
}
