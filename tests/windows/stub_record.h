#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// Appends one line to the file named by VANTOR_STUB_RECORD, which the stub engine and the stand-in
// window manager library both write and the check reads. No file named: nothing is written.
inline void recordLine(const std::string& line) {
    const char* path = std::getenv("VANTOR_STUB_RECORD");
    if (!path || !*path)
        return;
    if (FILE* file = std::fopen(path, "ab")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

// Bytes as hexadecimal digits, so that any text fits in one space-separated field.
inline std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char octet : bytes) {
        hex += digits[octet >> 4];
        hex += digits[octet & 0xF];
    }
    return hex;
}
