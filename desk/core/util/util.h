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
QString qtyFmt(qint64 value);

// x rounded to `decimals` places, halves away from zero after scaling (the one
// rounding rule of amounts, costs and their display); never gives -0.
double roundTo(double x, int decimals);

// Groups of three with "," and exactly `decimals` decimals, "." as point.
QString groupedNumber(double value, int decimals);

} // namespace desk
