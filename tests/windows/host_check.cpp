// Drives the cross-built VantorHosting.exe (linked with the stub engine) under Wine and checks what
// a user and the engine see: the resources of the program file, the window's place and size per
// DPI, that it stays hidden until the first frame, the title bar's theme, the arguments handed to
// the engine, the view covering the client area, message routing, and the exit codes.
// Usage: host_check.exe <folder of VantorHosting.exe> <folder for records>
// Prints one line per check and "N passed, N failed"; exits 1 on any failure.

#include "stub_protocol.h"
#include "stub_record.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The tally that check() keeps over the whole program; wmain prints it and turns a nonzero failed
// into exit code 1.
int passed = 0;
int failed = 0;

// A failed check is counted and printed but stops nothing, so a caller must return or continue
// itself when later steps need what was missing. The detail appears on failure only. Flushing
// after each line keeps the results so far readable if a later step hangs or the program is
// killed.
void check(bool ok, const std::string& name, const std::string& detail = {}) {
    if (ok) {
        ++passed;
        std::printf("ok   %s\n", name.c_str());
    } else {
        ++failed;
        std::printf("FAIL %s%s%s\n", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    }
    std::fflush(stdout);
}

std::string utf8(const std::wstring& text) {
    if (text.empty())
        return {};
    // The first call has no buffer and returns the length needed, the second fills the string.
    // Lengths are passed explicitly, so no terminator is counted. Empty text has returned before
    // this, since the function treats a source length of 0 as an error.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                        length, nullptr, nullptr);
    return result;
}

std::string rectText(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

bool sameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Generous: a loaded machine can take seconds to start a Wine process. Only a fault waits it out.
bool waitUntil(const std::function<bool()>& condition, DWORD milliseconds = 30000) {
    // The condition is tested before the clock, so it gets at least one try even with a time of 0.
    // A slow condition can run past the end, as the time is looked at between tries.
    const ULONGLONG end = GetTickCount64() + milliseconds;
    while (!condition()) {
        if (GetTickCount64() > end)
            return false;
        Sleep(20);
    }
    return true;
}

// One line of the record: its name and its key=value fields.
struct Entry {
    std::string name;
    std::map<std::string, std::string> fields;
    std::string field(const std::string& key) const {
        const auto found = fields.find(key);
        return found == fields.end() ? std::string("<none>") : found->second;
    }
};

// Reads the whole record anew on each call, as the host may still be writing to it. A file that
// does not exist yet is an empty record, which lets callers poll from the start. Words are split
// at white space, so a value cannot hold spaces, and a line has to fit the buffer to stay one
// entry.
std::vector<Entry> readRecord(const std::wstring& path) {
    std::vector<Entry> entries;
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file)
        return entries;
    char buffer[8192];
    while (std::fgets(buffer, sizeof buffer, file)) {
        std::istringstream words(buffer);
        Entry entry;
        words >> entry.name;
        std::string word;
        while (words >> word) {
            // Splits at the first equals sign, so a value may contain more of them. Words without
            // one are skipped, and a repeated key keeps its last value.
            const size_t equals = word.find('=');
            if (equals != std::string::npos)
                entry.fields[word.substr(0, equals)] = word.substr(equals + 1);
        }
        entries.push_back(entry);
    }
    std::fclose(file);
    return entries;
}

std::vector<Entry> entriesNamed(const std::vector<Entry>& record, const std::string& name) {
    std::vector<Entry> found;
    for (const Entry& entry : record)
        if (entry.name == name)
            found.push_back(entry);
    return found;
}

// The position also tells the order of events: checkHiddenUntilFirstFrame compares two of them to
// see which call the host made first.
int indexOf(const std::vector<Entry>& record, const std::string& name) {
    for (size_t i = 0; i < record.size(); ++i)
        if (record[i].name == name)
            return static_cast<int>(i);
    return -1;
}

// wmain sets both folders before the first check. The record folder should be an absolute path:
// the host gets it as its working directory, from which a relative record path would lead
// elsewhere.
std::wstring bundleFolder;
std::wstring recordFolder;
int runCount = 0;

// One run of the host: started with the given command-line tail and stub settings.
class HostRun {
public:
    HostRun(const std::wstring& arguments, const std::map<std::string, std::string>& settings) {
        _record = recordFolder + L"\\run" + std::to_wstring(++runCount) + L".txt";
        // Run numbers begin at 1 each time this program starts, so a file of the same name may be
        // left from before, and its entries would be taken for this run's.
        DeleteFileW(_record.c_str());
        // The settings travel in this program's own environment, which the child inherits because
        // CreateProcessW gets no environment block. They are cleared first, or a setting of the
        // previous run, such as a forced failure, would carry over into this one.
        for (const char* name : {"VANTOR_STUB_DPI", "VANTOR_STUB_FAIL", "VANTOR_STUB_FRAME"})
            SetEnvironmentVariableA(name, nullptr);
        for (const auto& [name, value] : settings)
            SetEnvironmentVariableA(name.c_str(), value.c_str());
        SetEnvironmentVariableW(L"VANTOR_STUB_RECORD", _record.c_str());

        const std::wstring program = bundleFolder + L"\\VantorHosting.exe";
        // The program comes first and in quotes, as its folder may contain spaces. The string must
        // be writable, since CreateProcessW may change the buffer it is given. The tail is added
        // raw, so the quoting in checkArguments reaches the host as written.
        std::wstring commandLine = L"\"" + program + L"\"";
        if (!arguments.empty())
            commandLine += L" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // Started from elsewhere: the host must find "data" beside itself, not here.
        _started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                                  nullptr, recordFolder.c_str(), &startup, &_process) != FALSE;
    }
    // A check that gives up early leaves its host running; it is ended here so that it does not
    // outlive its run. After a normal close() the process is already gone and just the handles are
    // closed.
    ~HostRun() {
        if (_started) {
            if (WaitForSingleObject(_process.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(_process.hProcess, 99);
            CloseHandle(_process.hThread);
            CloseHandle(_process.hProcess);
        }
    }
    // A copy would close the same two handles a second time.
    HostRun(const HostRun&) = delete;
    HostRun& operator=(const HostRun&) = delete;

    bool started() const { return _started; }
    DWORD threadId() const { return _process.dwThreadId; }

    // The host's top-level window, shown or not; null when it has none.
    HWND window() const {
        // EnumWindows takes a plain function pointer, so the lambda cannot capture; the process to
        // look for and the result travel through the LPARAM. Both owner and class must match,
        // which leaves out other programs' windows and further windows of the host. Returning
        // FALSE ends the search at the first hit.
        struct Search {
            DWORD process;
            HWND found;
        } search{_process.dwProcessId, nullptr};
        EnumWindows(
            [](HWND candidate, LPARAM parameter) -> BOOL {
                auto* s = reinterpret_cast<Search*>(parameter);
                DWORD owner = 0;
                GetWindowThreadProcessId(candidate, &owner);
                wchar_t className[64] = {};
                GetClassNameW(candidate, className, 64);
                if (owner == s->process &&
                    std::wcscmp(className, L"HOST_RUNNER_WIN32_WINDOW") == 0) {
                    s->found = candidate;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    HWND waitForShownWindow() const {
        HWND found = nullptr;
        waitUntil([&] {
            found = window();
            return found && IsWindowVisible(found);
        });
        // The outcome of the wait is not used; the window is tested once more instead, so a window
        // that exists but stayed hidden gives null too.
        return found && IsWindowVisible(found) ? found : nullptr;
    }
    HWND view() const {
        HWND top = window();
        // Without a top window there must be no search: FindWindowExW with a null parent looks
        // through the desktop's children and could find another program's window.
        return top ? FindWindowExW(top, nullptr, stubViewClassName, nullptr) : nullptr;
    }

    std::vector<Entry> record() const { return readRecord(_record); }
    bool waitForRecord(const std::string& name) const {
        return waitUntil([&] { return indexOf(record(), name) >= 0; });
    }

    // The exit code, or -1 when the host has not ended within the time.
    int waitForExit(DWORD milliseconds = 30000) const {
        // A host that never started also gives -1, so a caller that compares with an expected code
        // needs no separate test of started().
        if (!_started || WaitForSingleObject(_process.hProcess, milliseconds) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(_process.hProcess, &code);
        return static_cast<int>(code);
    }
    // As the title bar's close button does.
    int close() const {
        // Posted, so this call does not wait for the host to act on it. If the window is already
        // gone, the wait still follows and returns the code with which the host ended by itself.
        if (HWND top = window())
            PostMessageW(top, WM_SYSCOMMAND, SC_CLOSE, 0);
        return waitForExit();
    }

private:
    std::wstring _record;
    PROCESS_INFORMATION _process{};
    bool _started = false;
};

// The view's rectangle equals the client area, both in screen coordinates.
bool viewCoversClientArea(HWND top, HWND view, std::string& detail) {
    // The client rectangle starts at 0,0 in the window's own coordinates. MapWindowPoints takes it
    // as two points, its corners, and moves both to screen coordinates, where GetWindowRect gives
    // the view's. The detail is filled in on success as well, so after a polled wait it describes
    // the last try.
    RECT client{};
    GetClientRect(top, &client);
    MapWindowPoints(top, nullptr, reinterpret_cast<POINT*>(&client), 2);
    RECT placed{};
    GetWindowRect(view, &placed);
    detail = "client " + rectText(client) + ", view " + rectText(placed);
    return view && sameRect(client, placed);
}

// The window as it is on screen, as a 24-bit BMP, for a person to look at.
void saveScreenshot(HWND top, const std::wstring& path) {
    RECT area{};
    GetWindowRect(top, &area);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    // The bitmap has to be out of the device context before GetDIBits may read it.
    SelectObject(memory, previous);

    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes, and (15 + 3)
    // with the two low bits cleared gives 16.
    const DWORD rowBytes = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    std::vector<char> pixels(rowBytes * static_cast<DWORD>(height));
    // At 24 bits there is no colour table, so the bare header can stand in for a BITMAPINFO. The
    // positive height asks for rows from the bottom up, the usual order in a BMP file.
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(),
              reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    BITMAPFILEHEADER header{};
    // Stored low byte first, this puts the letters "BM" at the start of the file.
    header.bfType = 0x4D42;
    header.bfOffBits = sizeof header + sizeof info;
    header.bfSize = header.bfOffBits + static_cast<DWORD>(pixels.size());
    if (FILE* file = _wfopen(path.c_str(), L"wb")) {
        std::fwrite(&header, sizeof header, 1, file);
        std::fwrite(&info, sizeof info, 1, file);
        std::fwrite(pixels.data(), 1, pixels.size(), file);
        std::fclose(file);
    }
}

// ---- resources of the program file ----

#pragma pack(push, 2)
struct IconGroupHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
// With the two-byte packing an entry takes 14 bytes, as in the resource. Natural alignment would
// round it up to 16, and each entry after the first would be read from the wrong place. The id
// leads to the RT_ICON resource that holds the image.
struct IconGroupEntry {
    BYTE width;
    BYTE height;
    BYTE colorCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

// Returns a copy with its full length, so zero bytes inside the resource survive and the result
// stays valid after FreeLibrary. A resource that is missing gives an empty string.
std::string resourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceW(module, name, type);
    if (!found)
        return {};
    HGLOBAL loaded = LoadResource(module, found);
    const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    return data ? std::string(data, SizeofResource(module, found)) : std::string();
}

// The cast to unsigned char keeps bytes from 0x80 up from being sign-extended over the others. The
// bytes 00 00 01 00 give 256. The caller must ensure that four bytes exist from the given place.
DWORD bigEndian(const std::string& bytes, size_t at) {
    return (DWORD(static_cast<unsigned char>(bytes[at])) << 24) |
           (DWORD(static_cast<unsigned char>(bytes[at + 1])) << 16) |
           (DWORD(static_cast<unsigned char>(bytes[at + 2])) << 8) |
           DWORD(static_cast<unsigned char>(bytes[at + 3]));
}

void checkIcon(HMODULE module) {
    const std::string group = resourceBytes(module, MAKEINTRESOURCEW(101), RT_GROUP_ICON);
    check(group.size() >= sizeof(IconGroupHeader), "icon 101 exists");
    if (group.size() < sizeof(IconGroupHeader))
        return;
    IconGroupHeader header;
    std::memcpy(&header, group.data(), sizeof header);
    const int sizes[] = {16, 32, 48, 64, 128, 256};
    // A header of 6 bytes and six entries of 14 make 90 bytes. The loop below expects the images
    // in the order of sizes, and its bound of 6 keeps the index inside that array if the count is
    // larger.
    check(header.type == 1 && header.count == 6 &&
              group.size() == sizeof header + 6 * sizeof(IconGroupEntry),
          "icon 101 holds six images", "count " + std::to_string(header.count));
    for (int i = 0; i < header.count && i < 6; ++i) {
        IconGroupEntry entry;
        std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
        const int size = sizes[i];
        const std::string name = "icon image " + std::to_string(size) + " px";
        // One byte cannot hold 256, so the icon format writes it as 0.
        const int width = entry.width ? entry.width : 256;
        check(width == size && entry.height == entry.width && entry.bitCount == 32,
              name + ": size and 32 bits per pixel in the group",
              std::to_string(width) + " px, " + std::to_string(entry.bitCount) + " bits");
        const std::string image = resourceBytes(module, MAKEINTRESOURCEW(entry.id), RT_ICON);
        // A PNG begins with 8 bytes of signature and a 25-byte IHDR chunk, 33 together. Testing
        // the size first keeps the reads at 16, 20, 24 and 25 within the image, as the next check
        // evaluates them only when png is true.
        const bool png = image.size() > 33 && image.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 &&
                         image.compare(12, 4, "IHDR") == 0;
        // IHDR: width, height, bit depth 8, colour type 6 (RGBA), i.e. 32 bits per pixel.
        check(png && bigEndian(image, 16) == DWORD(size) && bigEndian(image, 20) == DWORD(size) &&
                  image[24] == 8 && image[25] == 6,
              name + ": an RGBA PNG of that size");
    }
}

// The path names the text table for language 0409 and code page 04e4, the pair that checkVersion
// also expects in the Translation entry. The value found points into the block; the return copies
// it.
std::wstring versionText(const std::vector<char>& block, const wchar_t* key) {
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904e4\\") + key;
    if (!VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) ||
        !value)
        return L"<none>";
    return value;
}

void checkVersion(const std::wstring& program) {
    DWORD ignored = 0;
    // The size is 0 when the file has no version block, and the empty vector then ends this
    // function after one failed check.
    std::vector<char> block(GetFileVersionInfoSizeW(program.c_str(), &ignored));
    check(!block.empty() && GetFileVersionInfoW(program.c_str(), 0,
                                                static_cast<DWORD>(block.size()), block.data()),
          "version block exists");
    if (block.empty())
        return;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length);
    // Each DWORD packs two parts of the version, high word first: 0x00010000 is 1.0 and 0x00000001
    // is 0.1, together 1.0.0.1.
    check(fixed && fixed->dwFileVersionMS == 0x00010000 && fixed->dwFileVersionLS == 0x00000001 &&
              fixed->dwProductVersionMS == 0x00010000 && fixed->dwProductVersionLS == 0x00000001,
          "version numbers 1.0.0.1");
    WORD* translation = nullptr;
    VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                   reinterpret_cast<void**>(&translation), &length);
    check(translation && length >= 4 && translation[0] == 0x0409 && translation[1] == 0x04e4,
          "version language US English, code page 1252");
    const std::pair<const wchar_t*, const wchar_t*> texts[] = {
        {L"FileVersion", L"1.0.0+1"},
        {L"ProductVersion", L"1.0.0+1"},
        {L"FileDescription", L"Vantor Hosting"},
        {L"ProductName", L"Vantor Hosting"},
        {L"InternalName", L"VantorHosting"},
        {L"OriginalFilename", L"VantorHosting.exe"},
    };
    for (const auto& [key, expected] : texts) {
        const std::wstring value = versionText(block, key);
        check(value == expected, "version text " + utf8(key), "\"" + utf8(value) + "\"");
    }
}

void checkManifest(HMODULE module) {
    int count = 0;
    // Counts by enumerating, because looking up id 1 alone would not reveal a second manifest. The
    // counter goes in as the callback's parameter, as the lambda cannot capture.
    EnumResourceNamesW(
        module, RT_MANIFEST,
        [](HMODULE, LPCWSTR, LPWSTR, LONG_PTR counter) -> BOOL {
            ++*reinterpret_cast<int*>(counter);
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&count));
    check(count == 1, "one manifest", std::to_string(count) + " found");
    // Id 1 is where Windows looks for the manifest of an executable. The parts below are plain
    // text searches, so a change in spacing or quoting alone fails them.
    const std::string manifest = resourceBytes(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    const char* const parts[] = {
        "level=\"asInvoker\"",
        "uiAccess=\"false\"",
        ">PerMonitorV2</dpiAwareness>",
        "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
    };
    for (const char* part : parts)
        check(manifest.find(part) != std::string::npos, std::string("manifest has ") + part);
}

void checkResources() {
    const std::wstring program = bundleFolder + L"\\VantorHosting.exe";
    // Opened as data, so none of the program's code runs and its resources can still be found.
    // checkVersion needs no module, as it reads the file by its path.
    HMODULE module = LoadLibraryExW(program.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    check(module != nullptr, "program file opens as resources");
    if (!module)
        return;
    checkIcon(module);
    checkManifest(module);
    FreeLibrary(module);
    checkVersion(program);
}

// ---- runs of the host ----

void checkDpiScaling() {
    struct Case {
        const char* dpi;
        RECT expected;
    };
    // The base is 1280 by 720 at 10,10 for 96 DPI. At 120 the factor is 1.25, giving 1600 by 900,
    // and 12.5 is cut to 12 for the position. At 144 it is 1.5: 1920 by 1080 at 15,15.
    const Case cases[] = {
        {"96", {10, 10, 10 + 1280, 10 + 720}},
        {"120", {12, 12, 12 + 1600, 12 + 900}},
        {"144", {15, 15, 15 + 1920, 15 + 1080}},
    };
    for (const Case& c : cases) {
        const std::string name = std::string("at ") + c.dpi + " DPI: ";
        HostRun host(L"", {{"VANTOR_STUB_DPI", c.dpi}});
        HWND top = host.waitForShownWindow();
        check(top != nullptr, name + "window shown");
        if (!top)
            continue;
        RECT placed{};
        GetWindowRect(top, &placed);
        check(sameRect(placed, c.expected), name + "window rectangle",
              rectText(placed) + ", expected " + rectText(c.expected));
        const std::vector<Entry> record = host.record();
        const std::vector<Entry> dpi = entriesNamed(record, "dpi");
        check(dpi.size() == 1 && dpi[0].field("monitor") == "1",
              name + "DPI asked once, for a monitor");

        RECT client{};
        GetClientRect(top, &client);
        const std::vector<Entry> created = entriesNamed(record, "controller-create");
        // A client rectangle starts at 0,0, so its right and bottom are the width and height.
        check(created.size() == 1 && created[0].field("width") == std::to_string(client.right) &&
                  created[0].field("height") == std::to_string(client.bottom),
              name + "view controller sized to the client area",
              created.empty() ? "none"
                              : created[0].field("width") + "x" + created[0].field("height"));
        std::string detail;
        check(viewCoversClientArea(top, host.view(), detail), name + "view covers the client area",
              detail);
        check(!IsIconic(top) && !IsZoomed(top), name + "shown in its normal state");

        // Closing ends the run with 0 and releases the engine with the window.
        check(host.close() == 0, name + "closing ends with code 0");
        // Read again once the process has ended: the earlier copy lacks what the host recorded
        // while closing, and from here on nothing more can be added.
        const std::vector<Entry> after = host.record();
        const std::vector<Entry> released = entriesNamed(after, "controller-destroy");
        check(released.size() == 1 && released[0].field("viewInWindow") == "1" &&
                  indexOf(after, "engine-destroy") >= 0,
              name + "view controller and engine released as the window goes");
    }
}

void checkWindowBasics() {
    HostRun host(L"", {});
    HWND top = host.waitForShownWindow();
    check(top != nullptr, "window shown");
    if (!top)
        return;
    wchar_t title[64] = {};
    GetWindowTextW(top, title, 64);
    check(std::wstring(title) == L"Vantor Hosting", "title", utf8(title));
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(300); // the paint happens in the host's process
    saveScreenshot(top, recordFolder + L"\\host_window.bmp");
    const LONG style = GetWindowLongW(top, GWL_STYLE);
    // WS_OVERLAPPEDWINDOW combines several style bits; comparing with the whole mask demands that
    // each of them is set, where a nonzero test would pass with one.
    check((style & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW,
          "title bar, system menu, sizing border, minimise and maximise boxes");

    const std::vector<Entry> record = host.record();
    const std::vector<Entry> engine = entriesNamed(record, "engine-create");
    check(engine.size() == 1, "one engine created");
    if (engine.size() == 1) {
        check(engine[0].field("assets") == hexOf("data\\app_assets") &&
                  engine[0].field("icu") == hexOf("data\\icudtl.dat") &&
                  engine[0].field("aot") == hexOf("data\\app.so") &&
                  engine[0].field("entry").empty(),
              "engine paths under data, default entry");
        // DPI_AWARENESS_PER_MONITOR_AWARE: the manifest took effect.
        check(engine[0].field("dpiAwareness") == "2", "per-monitor DPI aware",
              engine[0].field("dpiAwareness"));
    }
    // The engine gets the message first; what it claims never reaches the host's own handling.
    check(SendMessageW(top, stubClaimedMessage, 0, 0) == stubClaimedResult,
          "a message the engine handles returns the engine's result");
    // Counted before and after, so a reload at start-up could not pass for the answer to the
    // message. SendMessageW returns when the host has handled it, so the record is read without
    // waiting.
    const size_t reloadsBefore = entriesNamed(host.record(), "fonts-reload").size();
    SendMessageW(top, WM_FONTCHANGE, 0, 0);
    check(reloadsBefore == 0 && entriesNamed(host.record(), "fonts-reload").size() == 1,
          "a font change reloads the engine's fonts");

    HWND view = host.view();
    // Focus belongs to a thread's input state, so GetFocus here would not show the host's; its
    // main thread is asked instead. The final test of view keeps two nulls from counting as equal.
    GUITHREADINFO focus{};
    focus.cbSize = sizeof focus;
    check(GetGUIThreadInfo(host.threadId(), &focus) && focus.hwndFocus == view && view,
          "keyboard focus in the view");
    // Wine answers class queries for other processes' windows with 0: the stub looks from inside.
    host.waitForRecord("frame"); // written once the callback has returned
    const std::vector<Entry> frames = entriesNamed(host.record(), "frame");
    check(frames.size() == 1 && frames[0].field("classIcon") == "1",
          "the window class has the program's icon");
    check(host.close() == 0, "closing ends with code 0");
}

void checkHiddenUntilFirstFrame() {
    HostRun host(L"", {{"VANTOR_STUB_FRAME", "manual"}});
    check(host.waitForRecord("redraw"), "first frame: redraw requested");
    HWND top = host.window();
    check(top != nullptr && !IsWindowVisible(top), "first frame: window created hidden");
    const std::vector<Entry> record = host.record();
    const int callback = indexOf(record, "next-frame-callback");
    const int redraw = indexOf(record, "redraw");
    // Asked the other way round, an engine may present the frame before anyone listens for it.
    check(callback >= 0 && callback < redraw, "first frame: callback set before the redraw");
    // That something does not happen cannot be polled for, so the host gets a fixed time in which
    // a window shown too early would come to light.
    Sleep(300);
    check(top && !IsWindowVisible(top), "first frame: still hidden while no frame came");
    PostMessageW(host.view(), stubPresentFrameMessage, 0, 0);
    // Comparing with top proves that the hidden window itself was shown, not a new one; the extra
    // test of top keeps null from matching null.
    check(host.waitForShownWindow() == top && top, "first frame: window shown after it");
    // The window turns visible while the callback is still running, so seeing it does not mean
    // that the entry is written yet.
    host.waitForRecord("frame");
    const std::vector<Entry> frames = entriesNamed(host.record(), "frame");
    check(frames.size() == 1 && frames[0].field("shownBefore") == "0" &&
              frames[0].field("shownAfter") == "1" && frames[0].field("minimized") == "0" &&
              frames[0].field("maximized") == "0",
          "first frame: the callback shows the window in its normal state");
    check(host.close() == 0, "first frame: closing ends with code 0");
}

constexpr const wchar_t* themeKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// dword < 0: no value; "text": a value of the wrong type.
void setThemeValue(long long dword, bool asText = false) {
    // The key is created if it does not exist, so a fresh user profile works as well.
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, themeKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                    nullptr);
    if (asText) {
        const wchar_t text[] = L"0";
        // The size includes the terminator: two wide characters, 4 bytes, as many as a DWORD has.
        // The type is then what tells this value from a number, so a host that looked at the size
        // alone would be caught.
        RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       sizeof text);
    } else if (dword < 0) {
        RegDeleteValueW(key, L"AppsUseLightTheme");
    } else {
        const DWORD value = static_cast<DWORD>(dword);
        RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD,
                       reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    RegCloseKey(key);
}

// Joins the recorded calls in order, such as "20=1,20=0", so one comparison covers their number,
// order, attribute and value. A call for another window gets a prefix that makes the comparison
// fail.
std::string darkModeCalls(const std::vector<Entry>& record, HWND top) {
    std::string calls;
    for (const Entry& entry : entriesNamed(record, "dwm")) {
        const bool ours = entry.field("window") == std::to_string(reinterpret_cast<uintptr_t>(top));
        calls += (calls.empty() ? "" : ",") + std::string(ours ? "" : "other-window:") +
                 entry.field("attribute") + "=" + entry.field("value");
    }
    return calls;
}

void checkTheme() {
    struct Case {
        const char* name;
        long long atStart;
        bool atStartAsText;
        const char* expectedAtStart;
        long long changedTo;
        const char* expectedAfterChange;
    };
    // attribute 20 is the immersive dark mode; its value 1 is a dark title bar.
    const Case cases[] = {
        {"light theme off", 0, false, "20=1", 1, "20=1,20=0"},
        {"light theme on", 1, false, "20=0", 0, "20=0,20=1"},
        {"no theme value", -1, false, "", 0, "20=1"},
        {"theme value not a number", 0, true, "", -1, ""},
    };
    for (const Case& c : cases) {
        const std::string name = std::string("theme, ") + c.name + ": ";
        setThemeValue(c.atStart, c.atStartAsText);
        HostRun host(L"", {});
        HWND top = host.waitForShownWindow();
        check(top != nullptr, name + "window shown");
        if (!top)
            continue;
        std::string calls = darkModeCalls(host.record(), top);
        check(calls == c.expectedAtStart, name + "title bar at start", "\"" + calls + "\"");
        setThemeValue(c.changedTo);
        // Sent, not posted: when it returns, the host has handled the message and its calls are in
        // the record.
        SendMessageW(top, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
        calls = darkModeCalls(host.record(), top);
        check(calls == c.expectedAfterChange, name + "title bar follows a colorization change",
              "\"" + calls + "\"");
        check(host.close() == 0, name + "closing ends with code 0");
    }
    // Leaves no value behind, so the runs that follow start without a theme setting.
    setThemeValue(-1);
}

void checkArguments() {
    struct Case {
        const char* name;
        std::wstring commandLine;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"none", L"", {}},
        {"in order, with spaces, empty and non-ASCII",
         L"zeta \"two words\" \"\" \"Gr\u00fc\u00dfe \u2713\" alpha",
         {"zeta", "two words", "",
          "Gr\xc3\xbc\xc3\x9f"
          "e \xe2\x9c\x93",
          "alpha"}},
        {"quotes and backslashes split by the Windows rules",
         L"\"say \\\"hi\\\"\" C:\\dir\\ \"end\\\\\"",
         {"say \"hi\"", "C:\\dir\\", "end\\"}},
        // A lone surrogate is not valid UTF-16: an empty text takes its place.
        {"invalid UTF-16", std::wstring(L"a ") + wchar_t(0xD800) + L" b", {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        const std::string name = std::string("arguments, ") + c.name + ": ";
        HostRun host(c.commandLine, {});
        check(host.waitForShownWindow() != nullptr, name + "window shown");
        check(host.close() == 0, name + "closing ends with code 0");
        const std::vector<Entry> engine = entriesNamed(host.record(), "engine-create");
        if (engine.size() != 1) {
            check(false, name + "engine created once");
            continue;
        }
        // Makes sure that the odd case was really delivered: if the surrogate had been lost on the
        // way, the empty text expected below would prove nothing about the host.
        if (c.commandLine.find(wchar_t(0xD800)) != std::wstring::npos)
            check(engine[0].field("commandLine").find("d800") != std::string::npos,
                  name + "the lone surrogate reached the host");
        check(engine[0].field("argc") == std::to_string(c.expected.size()), name + "count",
              engine[0].field("argc"));
        std::string list;
        for (size_t i = 0; i < c.expected.size(); ++i)
            list += (i ? "," : "") + hexOf(c.expected[i]);
        // Without arguments the engine gets no list at all, not an empty one.
        const std::string expectedList = c.expected.empty() ? "null" : list;
        check(engine[0].field("argv") == expectedList, name + "UTF-8 texts in order",
              engine[0].field("argv") + ", expected " + expectedList);
    }
}

void checkResizing() {
    HostRun host(L"", {});
    HWND top = host.waitForShownWindow();
    check(top != nullptr, "resizing: window shown");
    if (!top)
        return;
    const SIZE sizes[] = {{900, 600}, {1500, 1000}, {320, 240}};
    for (const SIZE& size : sizes) {
        const std::string name =
            "resizing to " + std::to_string(size.cx) + "x" + std::to_string(size.cy);
        SetWindowPos(top, nullptr, 0, 0, size.cx, size.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        std::string detail;
        // Polled because the view may be moved a little after the window itself. The view is
        // looked up anew on each try.
        check(waitUntil([&] { return viewCoversClientArea(top, host.view(), detail); }, 10000),
              name + ": view covers the client area", detail);
    }
    // Moved to a monitor of another scale: the window takes the rectangle the system suggests.
    RECT suggested{40, 50, 40 + 1111, 50 + 777};
    // The real message carries a pointer to the rectangle, which means nothing in another process.
    // So the position and size go by value to the stub's view: 40,50 and 1111 by 777, which should
    // end at 1151,827.
    SendMessageW(host.view(), stubDpiChangeMessage, MAKEWPARAM(40, 50), MAKELPARAM(1111, 777));
    RECT placed{};
    GetWindowRect(top, &placed);
    check(sameRect(placed, suggested), "DPI change: window takes the suggested rectangle",
          rectText(placed));
    std::string afterDpi;
    check(waitUntil([&] { return viewCoversClientArea(top, host.view(), afterDpi); }, 10000),
          "DPI change: view covers the client area", afterDpi);
    ShowWindow(top, SW_MAXIMIZE);
    std::string detail;
    // IsZoomed has to come first: the view already covered the client area before the window was
    // maximized, so the other half alone could pass too early.
    check(waitUntil([&] { return IsZoomed(top) && viewCoversClientArea(top, host.view(), detail); },
                    10000),
          "maximized: view covers the client area", detail);
    check(host.close() == 0, "resizing: closing ends with code 0");
}

void checkFailures() {
    const char* steps[] = {"engine", "controller", "view"};
    for (const char* step : steps) {
        const std::string name = std::string("failing ") + step + ": ";
        HostRun host(L"", {{"VANTOR_STUB_FAIL", step}});
        // Nobody closes the host here, so it has to end by itself; one that hangs gives -1 after
        // the wait and fails. As the process has ended, entries absent from the record read next
        // will not turn up later.
        check(host.waitForExit() == 1, name + "ends with code 1");
        const std::vector<Entry> record = host.record();
        check(indexOf(record, "native-window") < 0 && indexOf(record, "frame") < 0,
              name + "no view embedded, no window shown");
        // By the time the view fails a controller exists and must be released; in the two earlier
        // cases none was made.
        if (std::strcmp(step, "view") == 0)
            check(indexOf(record, "controller-destroy") >= 0,
                  name + "the view controller is released");
    }
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: host_check <folder of VantorHosting.exe> <record folder>\n");
        return 2;
    }
    bundleFolder = argv[1];
    recordFolder = argv[2];
    // The result is not looked at, since a folder that already exists is fine.
    CreateDirectoryW(recordFolder.c_str(), nullptr);
    // The runs before checkTheme also start the host, so a value already set for the user is
    // removed before them as well.
    setThemeValue(-1);

    checkResources();
    checkWindowBasics();
    checkDpiScaling();
    checkHiddenUntilFirstFrame();
    checkTheme();
    checkArguments();
    checkResizing();
    checkFailures();

    std::printf("%d passed, %d failed\n", passed, failed);
    // Exit code 1 stands for failed checks, while wrong usage ends with 2 before anything has run.
    return failed ? 1 : 0;
}
