// Byte strings in Qt Test: std::string as a data-table column, and a
// conversion to QByteArray so that QCOMPARE shows differing bytes readably.
#pragma once

#include <QByteArray>
#include <QMetaType>

#include <string>
#include <string_view>

Q_DECLARE_METATYPE(std::string)

inline QByteArray Bytes(std::string_view s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}
