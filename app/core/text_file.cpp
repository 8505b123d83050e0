#include "text_file.h"

#include <QStringDecoder>

namespace text_file {

std::optional<Editable> decode(const QByteArray& bytes) {
    if (bytes.contains('\0'))
        return std::nullopt;
    // The initial mark stays in the text, so a save writes it back.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                     QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    Editable out;
    const qsizetype cr = text.indexOf(QLatin1Char('\r'));
    const qsizetype lf = text.indexOf(QLatin1Char('\n'));
    if (cr >= 0 && (lf < 0 || cr < lf))
        out.ending = (cr + 1 == lf) ? LineEnding::CrLf : LineEnding::Cr;
    if (cr >= 0) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    out.text = std::move(text);
    return out;
}

QString withEnding(const QString& text, LineEnding ending) {
    switch (ending) {
    case LineEnding::Lf:
        return text;
    case LineEnding::CrLf: {
        QString out = text;
        return out.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    }
    case LineEnding::Cr: {
        QString out = text;
        return out.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    }
    }
    return text;
}

} // namespace text_file
