#pragma once

#include <QString>
#include <QUrl>

// The one setting: the panel base URL, from VANTOR_PANEL_URL or the build-time default. Read once,
// at start; the client holds it from then on.
namespace panel_config {

// Throws VantorError with a clear message when the configured URL is not an accepted origin.
QUrl configuredUrl();

// https, or http on a loopback host (127.0.0.0/8, ::1, localhost).
bool isAcceptedPanelUrl(const QUrl& url);
// wss, or ws on a loopback host.
bool isAcceptedSocketUrl(const QUrl& url);

} // namespace panel_config
