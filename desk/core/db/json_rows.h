#pragma once

// Stored rows written straight into JSON text, as the push sends them: the same JSON
// QJsonObject::fromVariantMap and QJsonDocument would give, without building a
// QJsonObject for every row (a push of ten thousand rows spent most of its own time
// there).

#include "desk/core/util/util.h"

#include <QLocale>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <cmath>

namespace desk::json {

// A JSON string: quotes, backslashes and control characters escaped, the rest UTF-8.
inline void appendString(QByteArray& out, const QString& text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20) {
                out += "\\u00";
                out += hex[u >> 4];
                out += hex[u & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// One stored value: integers, reals and texts directly, anything else (blobs) as Qt
// writes it.
inline void appendValue(QByteArray& out, const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::LongLong:
        out += QByteArray::number(value.toLongLong());
        return;
    case QMetaType::Double: {
        const double d = value.toDouble();
        out += std::isfinite(d) ? QByteArray::number(d, 'g', QLocale::FloatingPointShortest) : QByteArray("null");
        return;
    }
    case QMetaType::QString:
        appendString(out, value.toString());
        return;
    default: {
        const QByteArray one = QJsonDocument(QJsonArray { QJsonValue::fromVariant(value) }).toJson(QJsonDocument::Compact);
        out += QByteArrayView(one).sliced(1, one.size() - 2);
    }
    }
}

// A row as an object of its non-null values, leaving out the column `skip`.
inline void appendRow(QByteArray& out, const Row& row, const QString& skip = {})
{
    out += '{';
    bool first = true;
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        if (!it.value().isValid() || it.value().isNull() || (!skip.isEmpty() && it.key() == skip))
            continue;
        if (!first)
            out += ',';
        first = false;
        appendString(out, it.key());
        out += ':';
        appendValue(out, it.value());
    }
    out += '}';
}

} // namespace desk::json
