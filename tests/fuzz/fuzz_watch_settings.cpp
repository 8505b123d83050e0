// Arbitrary bytes as the profile's settings.ini: the watch settings read from it stay in range,
// fall back to the defaults when the file does not name them, and what is saved over it is
// read back as saved.

#include "core/watch_settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

void write(const QByteArray& bytes) {
    QFile file(WatchSettings::file());
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    check(file.write(bytes) == bytes.size() && file.flush());
    // QSettings keeps what it read while the file's size and time stay the same: a time of its
    // own for every run, or an input the length of the last one would read as the last one.
    static qint64 run = 0;
    check(file.setFileTime(QDateTime::fromSecsSinceEpoch(++run, Qt::UTC),
                           QFileDevice::FileModificationTime));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The profile in a folder of its own, gone with the process; in memory where the system has
    // it, as every run writes the file twice.
    static QTemporaryDir profile(QDir(QStringLiteral("/dev/shm")).exists()
                                     ? QStringLiteral("/dev/shm/fuzz_watch_settings-XXXXXX")
                                     : QDir::tempPath() +
                                           QStringLiteral("/fuzz_watch_settings-XXXXXX"));
    check(profile.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(profile.path()));
    check(QDir().mkpath(QFileInfo(WatchSettings::file()).path()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    write(bytes);
    const WatchSettings read = WatchSettings::load();
    check(read.sessionLimit >= 0 && read.sessionLimit <= WatchSettings::kMaxSessions);
    // A key may be spelt with %-escapes; without any, a file that does not name it gives the
    // default.
    if (!bytes.contains('%')) {
        if (!bytes.contains("sessionLimit"))
            check(read.sessionLimit == WatchSettings::kDefaultSessions);
        if (!bytes.contains("keepRunningOnClose"))
            check(read.keepInTray);
    }

    WatchSettings changed = read;
    changed.sessionLimit = (read.sessionLimit + 7) % (WatchSettings::kMaxSessions + 1);
    changed.keepInTray = !read.keepInTray;
    check(changed.save().isEmpty());
    const WatchSettings back = WatchSettings::load();
    check(back.sessionLimit == changed.sessionLimit);
    check(back.keepInTray == changed.keepInTray);
    return 0;
}
