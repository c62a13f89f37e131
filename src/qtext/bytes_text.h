// Wire bytes and window texts. The station converts no encodings: a byte
// becomes the character of the same code (Latin-1) and back, so whatever the
// robot sends is shown and echoed byte for byte. The station's own texts are
// UTF-8 (FromUtf8).
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace station::qtext {

inline QString FromBytes(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Text the station itself made (messages, captions, menu texts) is UTF-8,
// unlike wire bytes.
inline QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string ToBytes(const QString& text) {
    const QByteArray latin = text.toLatin1();
    return std::string(latin.constData(), static_cast<std::size_t>(latin.size()));
}

} // namespace station::qtext
