// Wire bytes and window texts. The station converts no encodings: a byte
// becomes the character of the same code (Latin-1) and back, so whatever the
// robot sends is shown and echoed byte for byte.
#pragma once

#include <QString>

#include <string>
#include <string_view>

inline QString FromBytes(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

inline std::string ToBytes(const QString& text) {
    const QByteArray latin = text.toLatin1();
    return std::string(latin.constData(), static_cast<std::size_t>(latin.size()));
}
