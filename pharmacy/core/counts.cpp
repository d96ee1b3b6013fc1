#include "pharmacy/core/counts.h"

#include "desk/core/util/texts.h"
#include "desk/core/util/util.h"

#include <QCoreApplication>
#include <limits>

namespace pharmacy {

namespace {

struct Source
{
    const char* source;
    const char* comment;
};

// The forms of a count on its own: one and two are words ("علبة واحدة", "علبتان").
const char* sourceOf(Noun noun)
{
    switch (noun) {
    case Noun::Pack:
        return QT_TRANSLATE_N_NOOP("pharmacy", "%n علبة");
    case Noun::Strip:
        return QT_TRANSLATE_N_NOOP("pharmacy", "%n شريط");
    case Noun::Unit:
        return QT_TRANSLATE_N_NOOP("pharmacy", "%n حبة");
    case Noun::Invoice:
        return QT_TRANSLATE_N_NOOP("pharmacy", "%n فاتورة");
    case Noun::Item:
        return QT_TRANSLATE_N_NOOP("pharmacy", "%n صنف");
    case Noun::Day:
        return QT_TRANSLATE_N_NOOP("pharmacy", "%n يوم");
    case Noun::Customer:
        return QT_TRANSLATE_N_NOOP("pharmacy", "%n زبون");
    case Noun::Line:
        return QT_TRANSLATE_N_NOOP("pharmacy", "%n سطر");
    case Noun::Offer:
        return QT_TRANSLATE_N_NOOP("pharmacy", "%n عرض");
    }
    return QT_TRANSLATE_N_NOOP("pharmacy", "%n علبة");
}

// The forms of a change: digits in every one, for the sign to stand before ("+2 حبتان").
Source signedSourceOf(Noun noun)
{
    switch (noun) {
    case Noun::Pack:
        return QT_TRANSLATE_N_NOOP3("pharmacy", "%n علبة", "signed");
    case Noun::Strip:
        return QT_TRANSLATE_N_NOOP3("pharmacy", "%n شريط", "signed");
    case Noun::Unit:
        return QT_TRANSLATE_N_NOOP3("pharmacy", "%n حبة", "signed");
    case Noun::Invoice:
        return QT_TRANSLATE_N_NOOP3("pharmacy", "%n فاتورة", "signed");
    case Noun::Item:
        return QT_TRANSLATE_N_NOOP3("pharmacy", "%n صنف", "signed");
    case Noun::Day:
        return QT_TRANSLATE_N_NOOP3("pharmacy", "%n يوم", "signed");
    case Noun::Customer:
        return QT_TRANSLATE_N_NOOP3("pharmacy", "%n زبون", "signed");
    case Noun::Line:
        return QT_TRANSLATE_N_NOOP3("pharmacy", "%n سطر", "signed");
    case Noun::Offer:
        return QT_TRANSLATE_N_NOOP3("pharmacy", "%n عرض", "signed");
    }
    return QT_TRANSLATE_N_NOOP3("pharmacy", "%n علبة", "signed");
}

// The form of `magnitude` (Qt counts in int; a larger count takes the form of the largest),
// with the plain digits Qt wrote replaced by `shown`.
QString form(const char* source, const char* disambiguation, qint64 magnitude, const QString& shown)
{
    desk::installTexts();
    const int n = int(std::min<qint64>(magnitude, std::numeric_limits<int>::max()));
    QString text = QCoreApplication::translate(kTextContext, source, disambiguation, n);
    const QString plain = QString::number(n);
    if (const qsizetype at = text.indexOf(plain); at >= 0)
        text.replace(at, plain.size(), shown);
    return text;
}

qint64 magnitudeOf(qint64 n) { return n == std::numeric_limits<qint64>::min() ? std::numeric_limits<qint64>::max() : (n < 0 ? -n : n); }

} // namespace

QString counted(qint64 n, Noun noun)
{
    if (n < 0)
        return signedCount(n, noun);
    return form(sourceOf(noun), nullptr, magnitudeOf(n), desk::qtyFmt(n));
}

QString signedCount(qint64 n, Noun noun)
{
    const Source s = signedSourceOf(noun);
    return form(s.source, s.comment, magnitudeOf(n), desk::signedQty(n));
}

Noun unitNoun(const QString& unit)
{
    if (unit == QLatin1String("strip"))
        return Noun::Strip;
    if (unit == QLatin1String("unit"))
        return Noun::Unit;
    return Noun::Pack;
}

QString unitCount(qint64 n, const QString& unit)
{
    if (unit == QLatin1String("pack") || unit == QLatin1String("strip") || unit == QLatin1String("unit"))
        return counted(n, unitNoun(unit));
    return desk::qtyFmt(n);
}

} // namespace pharmacy
