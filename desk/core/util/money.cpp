#include "desk/core/util/money.h"

#include "desk/core/util/util.h"

#include <cmath>

namespace desk {

namespace {
QString g_currency = QStringLiteral("SYP");

struct CurrencyInfo
{
    const char* code;
    const char* symbol;
    int decimals;
};

constexpr CurrencyInfo kCurrencies[] = {
    { "SYP", "ل.س", 0 }, { "USD", "$", 2 }, { "ILS", "₪", 2 }, { "JOD", "د.أ", 2 }, { "TRY", "₺", 2 },
    { "EUR", "€", 2 }, { "SAR", "ر.س", 2 }, { "IQD", "د.ع", 0 }, { "EGP", "ج.م", 2 }, { "LBP", "ل.ل", 0 },
};

const CurrencyInfo* lookup(const QString& code)
{
    for (const auto& c : kCurrencies)
        if (code == QLatin1String(c.code))
            return &c;
    return nullptr;
}
}

QString Money::currency() { return g_currency; }
void Money::setCurrency(const QString& code) { g_currency = code.isEmpty() ? QStringLiteral("SYP") : code; }

int Money::decimals(const QString& cur)
{
    const auto* c = lookup(cur.isEmpty() ? g_currency : cur);
    return c ? c->decimals : 2;
}

double Money::round(double x) { return roundTo(x, decimals()); }

QString Money::symbol(const QString& cur)
{
    const QString code = cur.isEmpty() ? g_currency : cur;
    const auto* c = lookup(code);
    return c ? QString::fromUtf8(c->symbol) : code;
}

namespace {

// The amount as shown, rounded by the rule of round, not by the text conversion's own:
// 3.105 shows 3.11 as it is stored, not 3.10. A whole result shows no decimals (12 $).
QString shown(const QVariant& value, const QString& cur, bool sym, bool plus)
{
    int dec = Money::decimals(cur);
    const double amount = roundTo(n(value), dec);
    if (amount == std::floor(amount))
        dec = 0;
    QString number = groupedNumber(amount, dec);
    if (plus && amount > 0)
        number.prepend(QLatin1Char('+'));
    QString out = signedNumber(number);
    if (sym)
        out += QLatin1Char(' ') + Money::symbol(cur);
    return out;
}

} // namespace

QString Money::fmt(const QVariant& value, const QString& cur, bool sym) { return shown(value, cur, sym, false); }

QString Money::signedFmt(const QVariant& value, const QString& cur, bool sym) { return shown(value, cur, sym, true); }

} // namespace desk
