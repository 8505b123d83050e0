/*
 * Gives a Windows program a console for its output and its command line as UTF-8 text. The
 * arguments are split as UTF-16 and then pass through toUtf8 one by one; one that cannot be
 * converted keeps its place in the list as an empty string.
 */
#include "utils.h"

#include "embedder.h"

#include <windows.h>

#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <iostream>

void attachDebugConsole() {
    if (!AllocConsole())
        return;
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    VantorResyncOutputStreams();
}

std::vector<std::string> commandLineArguments() {
    int count = 0;
    wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!split)
        return {};
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(toUtf8(split[i]));
    // The array and its strings are one block, so this single call frees both, once the copies are
    // made.
    LocalFree(split);
    return arguments;
}

std::string toUtf8(const wchar_t* text) {
    if (!text)
        return {};
    // With -1 as the length, the count includes the terminator: "é" gives 3, for two bytes of
    // text. A result of 0 means failure.
    const int length =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return {};
    // The length above counts the terminator; the characters alone are converted into the text.
    const int characters = static_cast<int>(wcslen(text));
    std::string result(static_cast<size_t>(length - 1), '\0');
    const int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, characters,
                                            result.data(), length - 1, nullptr, nullptr);
    if (written != length - 1)
        return {};
    return result;
}
