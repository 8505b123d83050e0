#pragma once

// The account page's section for watching servers: how many watched servers are followed live,
// and whether closing the window keeps the program in the tray. Each change is saved at once.

#include "app_export.h"
#include "core/watch_settings.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QSpinBox;

// Object names: "watchSettings", "keepInTray", "sessionLimit", "watchSettingsProblem".
class VANTOR_APP_EXPORT WatchSettingsPanel : public QWidget {
    Q_OBJECT
public:
    explicit WatchSettingsPanel(const WatchSettings& settings, QWidget* parent = nullptr);

    WatchSettings settings() const;
    // Shown under the controls in the danger colour; "" hides it.
    void setProblem(const QString& text);

Q_SIGNALS:
    // After each change has been saved (or said not to be).
    void changed(const WatchSettings& settings);

private:
    void save();

    QCheckBox* _keepInTray = nullptr;
    QSpinBox* _limit = nullptr;
    QLabel* _problem = nullptr;
};
