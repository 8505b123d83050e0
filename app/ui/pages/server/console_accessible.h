#pragma once

#include "app_export.h"

class ConsoleOutput;
class QAccessibleInterface;

// What assistive technology reads of the console's output: a terminal's text, read-only and
// selectable, by offsets into the kept lines joined by "\n". With no output yet, the description
// says what the pane shows instead.
VANTOR_APP_EXPORT QAccessibleInterface* consoleOutputAccessible(ConsoleOutput* output);
