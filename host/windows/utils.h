#pragma once

#include <string>
#include <vector>

// Opens a console of its own and points the standard streams at it, for a run under a debugger
// that started the program without one.
void attachDebugConsole();

// The process's command line split by the Windows rules, without the program's path, each
// argument in UTF-8. Empty when the command line cannot be split.
std::vector<std::string> commandLineArguments();

// UTF-8 for a UTF-16 text. A null or empty text, and one that is not valid UTF-16 (a lone
// surrogate), give an empty text: nothing is replaced with stand-in characters.
std::string toUtf8(const wchar_t* text);
