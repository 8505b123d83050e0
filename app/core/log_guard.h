#pragma once

// Some of Qt's own debug messages repeat what the screen shows: the accessibility layer prints
// every control's name and value as it learns them. The screen shows secrets at times (a new API
// key in its message), so those messages stay off whatever the logging rules ask for, even with
// QT_LOGGING_RULES="*.debug=true". Installed once; later calls do nothing.
void keepScreenTextOutOfLogs();
