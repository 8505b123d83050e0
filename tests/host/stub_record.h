#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

// Where the stub application library writes what its entry received (see stub_app.cpp).
class StubRecord {
public:
    StubRecord() : _path(_dir.filePath(QStringLiteral("record.json"))) {}
    QString path() const { return _path; }
    bool exists() const { return QFile::exists(_path); }
    QJsonObject read() const {
        QFile file(_path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

private:
    QTemporaryDir _dir;
    QString _path;
};
