#include "desk/core/util/util.h"

#include "desk/core/util/clock.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>
#include <limits>

namespace desk {

QString s(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 15);
    }
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return v.toString();
    }
}

double n(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return 0;
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return v.toDouble();
    case QMetaType::Bool:
        return 0;
    default:
        break;
    }
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}

qint64 i(const QVariant& v)
{
    const double r = std::round(n(v));
    // Beyond what an integer holds, the nearest one it holds; no number at all
    // is 0 (the plain cast is undefined for both).
    if (std::isnan(r))
        return 0;
    if (r >= 0x1p63)
        return std::numeric_limits<qint64>::max();
    if (r < -0x1p63)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(r);
}

bool b(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return false;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString t = v.toString();
        return t == QLatin1String("1") || t == QLatin1String("true");
    }
    default:
        return v.canConvert<double>() && v.toDouble() == 1.0;
    }
}

QString toUtcText(const QDateTime& dt) { return dt.toUTC().toString(QLatin1String(kInstantFormat)); }

QString localIso(const QDateTime& dt) { return dt.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")); }

QString nowUtc() { return toUtcText(Clock::now()); }

QString today() { return Clock::now().toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")); }

namespace {

// The program's own stored form "yyyy-MM-dd HH:mm:ss" (UTC), read without the general
// ISO parser: lists and statements read thousands of these. Invalid for any other text.
QDateTime storedUtc(const QString& t)
{
    if (t.size() != 19 || t[4] != QLatin1Char('-') || t[7] != QLatin1Char('-') || t[10] != QLatin1Char(' ')
        || t[13] != QLatin1Char(':') || t[16] != QLatin1Char(':'))
        return {};
    auto number = [&](int from, int length, bool* ok) {
        int value = 0;
        for (int k = from; k < from + length; ++k) {
            const QChar c = t[k];
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                *ok = false;
            value = value * 10 + (c.unicode() - '0');
        }
        return value;
    };
    bool ok = true;
    const QDate date(number(0, 4, &ok), number(5, 2, &ok), number(8, 2, &ok));
    const QTime time(number(11, 2, &ok), number(14, 2, &ok), number(17, 2, &ok));
    if (!ok || !date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

} // namespace

QDateTime parseUtc(const QVariant& v)
{
    QString t = s(v).trimmed();
    if (t.isEmpty())
        return {};
    if (const QDateTime stored = storedUtc(t); stored.isValid())
        return stored.toLocalTime();
    if (!t.contains(QLatin1Char('T'))) {
        const int sp = t.indexOf(QLatin1Char(' '));
        if (sp >= 0)
            t[sp] = QLatin1Char('T');
        t += QLatin1Char('Z');
    }
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(t, Qt::ISODate);
    if (!dt.isValid())
        return {};
    return dt.toLocalTime();
}

QDateTime parseDate(const QVariant& v)
{
    const QString t = s(v);
    if (t.size() < 10)
        return {};
    const QDate d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return {};
    return QDateTime(d, QTime(0, 0));
}

std::pair<QString, QString> dayRangeUtc(const QDateTime& local)
{
    const QDate d = local.toLocalTime().date();
    const QDateTime from(d, QTime(0, 0));
    const QDateTime to = from.addSecs(86400 - 1);
    return { toUtcText(from), toUtcText(to) };
}

QString dateFmt(const QDateTime& dt, bool time)
{
    if (!dt.isValid())
        return QStringLiteral("—");
    return dt.toString(time ? QStringLiteral("yyyy/MM/dd  HH:mm") : QStringLiteral("yyyy/MM/dd"));
}

QString timeFmt(const QDateTime& dt)
{
    if (!dt.isValid())
        return QStringLiteral("—");
    return dt.toString(QStringLiteral("HH:mm"));
}

QString longDate(const QDateTime& dt)
{
    static const char* const days[] = { "الاثنين", "الثلاثاء", "الأربعاء", "الخميس", "الجمعة", "السبت", "الأحد" };
    static const char* const months[] = { "كانون الثاني", "شباط", "آذار", "نيسان", "أيار", "حزيران",
        "تموز", "آب", "أيلول", "تشرين الأول", "تشرين الثاني", "كانون الأول" };
    const QDate d = dt.date();
    if (!d.isValid())
        return QStringLiteral("—");
    return QStringLiteral("%1 %2 %3 %4")
        .arg(QString::fromUtf8(days[d.dayOfWeek() - 1]))
        .arg(d.day())
        .arg(QString::fromUtf8(months[d.month() - 1]))
        .arg(d.year());
}

QString latinDigits(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u >= 0x0660 && u <= 0x0669)
            c = QChar(char16_t('0' + (u - 0x0660)));
        else if (u >= 0x06F0 && u <= 0x06F9)
            c = QChar(char16_t('0' + (u - 0x06F0)));
    }
    return out;
}

namespace {
QString groupDigits(const QString& digits)
{
    QString out;
    const int len = digits.size();
    for (int k = 0; k < len; ++k) {
        if (k > 0 && (len - k) % 3 == 0)
            out += QLatin1Char(',');
        out += digits[k];
    }
    return out;
}
}

namespace {

constexpr char16_t kLeftToRightIsolate = 0x2066;
constexpr char16_t kPopDirectionalIsolate = 0x2069;

QString groupedMagnitude(qint64 value)
{
    // The magnitude as unsigned: -value overflows for the smallest qint64.
    const quint64 magnitude = value < 0 ? 0 - quint64(value) : quint64(value);
    return groupDigits(QString::number(magnitude));
}

} // namespace

QString qtyFmt(qint64 value)
{
    return value < 0 ? signedNumber(QLatin1Char('-') + groupedMagnitude(value)) : groupedMagnitude(value);
}

QString signedNumber(const QString& number)
{
    if (number.isEmpty())
        return number;
    const QChar first = number.front();
    if (first != QLatin1Char('-') && first != QLatin1Char('+') && first != QChar(0x2212))
        return number;
    return QChar(kLeftToRightIsolate) + number + QChar(kPopDirectionalIsolate);
}

QString signedQty(qint64 value)
{
    if (value == 0)
        return QStringLiteral("0");
    return signedNumber((value < 0 ? QLatin1Char('-') : QLatin1Char('+')) + groupedMagnitude(value));
}

QString withoutDirectionMarks(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool mark = u == 0x200E || u == 0x200F || u == 0x061C || (u >= 0x202A && u <= 0x202E)
            || (u >= 0x2066 && u <= 0x2069);
        if (!mark)
            out += c;
    }
    return out;
}

double roundTo(double x, int decimals)
{
    const double f = std::pow(10.0, decimals);
    const double r = std::round(x * f) / f; // std::round takes halves away from zero
    return r == 0 ? 0 : r;
}

QString groupedNumber(double value, int decimals)
{
    if (!std::isfinite(value))
        value = 0;
    QString t = QString::number(std::fabs(value), 'f', decimals);
    const bool negative = value < 0 && t.contains(QRegularExpression(QStringLiteral("[1-9]")));
    const int dot = t.indexOf(QLatin1Char('.'));
    const QString whole = dot < 0 ? t : t.left(dot);
    const QString frac = dot < 0 ? QString() : t.mid(dot);
    return (negative ? QStringLiteral("-") : QString()) + groupDigits(whole) + frac;
}

} // namespace desk
