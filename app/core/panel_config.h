#pragma once

#include <QString>
#include <QUrl>

// The one setting: the panel base URL, from VANTOR_PANEL_URL or the build-time default.
namespace panel_config {

// Throws VantorError with a clear message when the configured URL is not an accepted origin.
QUrl baseUrl();
// The host part of the base URL, as screens show it ("Isolated to {panel host}.").
QString host();

// https, or http on a loopback host (127.0.0.0/8, ::1, localhost).
bool isAcceptedPanelUrl(const QUrl& url);
// wss, or ws on a loopback host.
bool isAcceptedSocketUrl(const QUrl& url);

} // namespace panel_config
