#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <utility>

namespace desk {

// A row as read or written: column -> text, number or null.
using Row = QVariantMap;
using Rows = QList<Row>;

// Loose value coercion for rows from the database and the server.
QString s(const QVariant& v);
double n(const QVariant& v);
qint64 i(const QVariant& v);
bool b(const QVariant& v);

// Instants are "yyyy-MM-dd HH:mm:ss" in UTC; days are "yyyy-MM-dd" local.
inline constexpr const char* kInstantFormat = "yyyy-MM-dd HH:mm:ss";
QString nowUtc();
QString today();
QString toUtcText(const QDateTime& dt);
// A local date-time as the settings keep it, ISO 8601 without zone ("yyyy-MM-ddTHH:mm:ss").
QString localIso(const QDateTime& dt);
QDateTime parseUtc(const QVariant& v);  // local time, or invalid
QDateTime parseDate(const QVariant& v); // local midnight, or invalid
std::pair<QString, QString> dayRangeUtc(const QDateTime& local);

QString dateFmt(const QDateTime& dt, bool time = false);
QString timeFmt(const QDateTime& dt);
QString longDate(const QDateTime& dt);
QString latinDigits(const QString& text);
// A whole quantity, grouped: "12,500", "-1,500" (a negative one through signedNumber).
QString qtyFmt(qint64 value);

// The one way a signed figure is written: `number` ("-11,000", "+3") inside a left-to-right
// isolate (U+2066 ... U+2069), so that in a right-to-left line its sign stays before its
// digits as Arabic readers expect, where the bidirectional algorithm alone puts it after them
// ("11,000-"). Text that does not begin with a sign comes back as it is. Money::fmt, qtyFmt
// and signedQty write through it; screens and printed documents call nothing else for a sign.
QString signedNumber(const QString& number);
// A change of a quantity, grouped, its sign always shown: "+10", "-5", "0" (through signedNumber).
QString signedQty(qint64 value);
// The text without the direction marks and isolates that signedNumber and others put in.
QString withoutDirectionMarks(const QString& text);

// x rounded to `decimals` places, halves away from zero after scaling (the one
// rounding rule of amounts, costs and their display); never gives -0.
double roundTo(double x, int decimals);

// Groups of three with "," and exactly `decimals` decimals, "." as point.
QString groupedNumber(double value, int decimals);

} // namespace desk
