/*
 * Reduces edited text to Latin digits with at most one point, and writes the result back into the
 * field during validation.
 */
#include "desk/ui/kit/digits_formatter.h"

#include "desk/core/util/util.h"

namespace desk {

std::optional<QString> DigitsFormatter::clean(const QString& text)
{
    const QString latin = latinDigits(text);
    QString out;
    out.reserve(latin.size());
    int points = 0;
    for (const QChar c : latin) {
        if (c == QChar(0x066B) || c == QLatin1Char('.')) {
            out += QLatin1Char('.');
            ++points;
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            out += c;
        }
    }
    // "12a.5" becomes "12.5", while "1.2.3" is refused whole.
    if (points > 1)
        return std::nullopt;
    return out;
}

QValidator::State DigitsFormatter::validate(QString& input, int& pos) const
{
    const auto cleaned = clean(input);
    if (!cleaned)
        return Invalid;
    if (*cleaned != input) {
        input = *cleaned;
        // Dropped characters can leave the old caret past the end. Empty text is acceptable.
        pos = input.size();
    }
    return Acceptable;
}

} // namespace desk
