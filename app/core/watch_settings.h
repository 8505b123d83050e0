#pragma once

#include <QString>

// What the user chose about watching, kept in the profile (settings.ini beside the cookie store).
struct WatchSettings {
    static constexpr int kDefaultSessions = 10;
    static constexpr int kMaxSessions = 50;
    int sessionLimit = kDefaultSessions; // watched servers followed live
    bool keepInTray = true;              // closing the window with servers watched keeps the tray

    // A file that cannot be read is set aside (renamed) and the defaults apply; `problem` then
    // says so, for the user.
    static WatchSettings load(QString* problem = nullptr);
    // Writes them; on failure, says why in words for the user ("" when saved).
    [[nodiscard]] QString save() const;
    static QString file();
};
