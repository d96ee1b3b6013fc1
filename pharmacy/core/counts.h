#pragma once

#include <QString>

namespace pharmacy {

// What a count counts. Each noun has its six Arabic forms (zero, one, two, 3-10, 11-99, and
// 100-102 and the like) in texts/pharmacy_ar.ts, the program's catalogue: Qt's numerus forms.
enum class Noun { Pack, Strip, Unit, Invoice, Item, Day, Customer, Line, Offer };

// n of `noun` as Arabic writes it: "علبة واحدة", "علبتان", "3 علب", "11 علبة", "100 علبة",
// "103 علب"; digits Latin and grouped like every figure ("1,200 علبة"). Below zero, signedCount.
QString counted(qint64 n, Noun noun);
// A change of a count, digits always shown, its sign before them: "+3 حبات", "-1 حبة".
QString signedCount(qint64 n, Noun noun);
// The noun of a sale unit code ("pack", "strip", "unit"; anything else counts packs).
Noun unitNoun(const QString& unit);
// A quantity in a sale unit: "علبتان", "3 شرائط"; with a code the program does not know,
// the number alone.
QString unitCount(qint64 n, const QString& unit);

// The catalogue's context. A counted phrase whose other words agree with the count is written
// QCoreApplication::translate("pharmacy", "%n …", nullptr, n), the context spelt out for lupdate
// to find it, and has its forms in the .ts.
inline constexpr const char* kTextContext = "pharmacy";

} // namespace pharmacy
