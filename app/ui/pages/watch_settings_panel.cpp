/*
 * Builds the two controls for watched servers from the settings handed in, then treats the
 * controls themselves as the current state. A change in either one runs save(), which reads both
 * back through settings(), stores them, shows or clears the problem line and emits changed(). The
 * values are filled in before the signals are connected, so building the panel saves nothing.
 */
#include "ui/pages/watch_settings_panel.h"

#include "theme.h"
#include "ui/controls/labels.h"
#include "ui/controls/vantor_check.h"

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
        new VantorCheckBox(QStringLiteral("Keep running in the tray when the window closes"), this);
    _keepInTray->setObjectName(QStringLiteral("keepInTray"));
    _keepInTray->setChecked(settings.keepInTray);
    col->addWidget(_keepInTray);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(vantorLabel(QStringLiteral("Followed live (at most)"), VantorTheme::uiFont(14),
                               palette::text(), this));
    _limit = new QSpinBox(this);
    _limit->setObjectName(QStringLiteral("sessionLimit"));
    _limit->setFont(VantorTheme::uiFont(14));
    // The range comes first because setValue() holds its argument to it: a limit above
    // kMaxSessions shows as kMaxSessions, a negative one as 0.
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

    _problem = vantorLabel(QString(), VantorTheme::uiFont(13, 500), palette::danger(), this);
    _problem->setObjectName(QStringLiteral("watchSettingsProblem"));
    _problem->setWordWrap(true);
    _problem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A hidden widget takes no room in the layout, so no gap shows until there is a problem.
    _problem->hide();
    col->addWidget(_problem);

    // The standard controls' boxes vanish on the dark page without a frame of the field colours.
    const QString field = palette::fieldFill().name();
    // 0x99 is 153 of 255, a frame at 60 % opacity. HexArgb writes that alpha into the name; plain
    // name() would drop it.
    const QString frame = palette::withAlpha(palette::primary(), 0x99).name(QColor::HexArgb);
    _limit->setStyleSheet(
        QStringLiteral("QSpinBox{background:%1;color:%2;border:1px solid %3;border-radius:8px;"
                       "padding:4px 8px;min-width:40px;}"
                       "QSpinBox::up-button,QSpinBox::down-button{width:18px;}")
            .arg(field, palette::text().name(), frame));

    connect(_keepInTray, &QCheckBox::toggled, this, &WatchSettingsPanel::save);
    // Typing counts as well: with the spin box's default keyboard tracking, each keystroke that
    // changes the value saves.
    connect(_limit, &QSpinBox::valueChanged, this, &WatchSettingsPanel::save);
}

WatchSettings WatchSettingsPanel::settings() const {
    WatchSettings out;
    out.keepInTray = _keepInTray->isChecked();
    out.sessionLimit = _limit->value();
    return out;
}

void WatchSettingsPanel::save() {
    const WatchSettings chosen = settings();
    // An empty string means the settings were stored; otherwise it is the reason put into the
    // message.
    const QString problem = chosen.save();
    setProblem(problem.isEmpty() ? QString()
                                 : QStringLiteral("These settings could not be saved (%1); they "
                                                  "hold until the app closes.")
                                       .arg(problem));
    Q_EMIT changed(chosen);
}

void WatchSettingsPanel::setProblem(const QString& text) {
    _problem->setText(text);
    _problem->setVisible(!text.isEmpty());
}
