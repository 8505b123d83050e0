#pragma once

class QWidget;

// Shown while start-up runs: the logo, the product name, the version and a busy bar; no
// controls. Object names: "splash", "splashProgress".
QWidget* splashPage();
