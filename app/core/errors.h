#pragma once

#include <QString>

#include <exception>

// Every failure the client raises carries the text a person sees (through cleanErr).
class VantorError : public std::exception {
public:
    explicit VantorError(QString text) : _text(std::move(text)), _utf8(_text.toUtf8()) {}
    // The ordinary text form of the failure.
    const QString& text() const noexcept { return _text; }
    const char* what() const noexcept override { return _utf8.constData(); }

private:
    QString _text;
    QByteArray _utf8;
};

// The panel answered with an error status; text form "Exception: " + message.
class PanelError : public VantorError {
public:
    explicit PanelError(QString message)
        : VantorError(QStringLiteral("Exception: ") + message), _message(std::move(message)) {}
    const QString& message() const noexcept { return _message; }

private:
    QString _message;
};

// The HTTP layer's own failure (no connection, time-out, status >= 500, undecodable JSON),
// carrying the network stack's description unchanged.
class TransportError : public VantorError {
public:
    explicit TransportError(QString description) : VantorError(std::move(description)) {}
};

// JSON of the wrong kind where an object is required.
class JsonTypeError : public VantorError {
public:
    explicit JsonTypeError(QString text) : VantorError(std::move(text)) {}
};

// The shown text of a caught failure: its text form with the first "Exception: " removed.
// Anything that is not a std::exception reads "Unknown error".
QString cleanErr(const std::exception& error);
QString cleanErr(const std::exception_ptr& error);
