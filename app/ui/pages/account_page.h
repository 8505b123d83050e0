#pragma once

class QWidget;

// The account page's stand-in until that page exists: its title alone. Object name
// "accountPage".
QWidget* accountPage();
