#include "desk/core/print/code128.h"

#include <array>

namespace desk {

namespace {

// The widths of the bars and spaces of each value (bar, space, bar, space, bar, space), in
// modules: the symbol character table of the standard. 106 is the stop, with a last bar.
constexpr std::array<const char*, 107> kPatterns = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213", // 0
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132", // 10
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211", // 20
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313", // 30
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331", // 40
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111", // 50
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214", // 60
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111", // 70
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141", // 80
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141", // 90
    "114131", "311141", "411131", "211412", "211214", "211232", "2331112",                               // 100
};

constexpr int kCodeB = 100;  // in code set C: on in B
constexpr int kCodeC = 99;   // in code set B: on in C
constexpr int kStartB = 104;
constexpr int kStartC = 105;
constexpr int kStop = 106;
constexpr int kCheckModulus = 103;
// A run of digits worth code set C: at the start or the end of the text, and inside it.
constexpr int kDigitsAtEdge = 4;
constexpr int kDigitsInside = 6;

int digitsAt(const QString& text, qsizetype at)
{
    int n = 0;
    while (at + n < text.size() && text[at + n] >= QLatin1Char('0') && text[at + n] <= QLatin1Char('9'))
        ++n;
    return n;
}

} // namespace

QList<int> code128Values(const QString& text)
{
    if (text.isEmpty())
        return {};
    for (const QChar c : text)
        if (c.unicode() < 32 || c.unicode() > 126)
            return {};

    QList<int> values;
    const int leading = digitsAt(text, 0);
    bool inC = leading == text.size() ? leading % 2 == 0 || leading >= kDigitsAtEdge : leading >= kDigitsAtEdge;
    values << (inC ? kStartC : kStartB);
    qsizetype i = 0;
    while (i < text.size()) {
        const int run = digitsAt(text, i);
        if (inC) {
            if (run >= 2) {
                values << text.mid(i, 2).toInt();
                i += 2;
                continue;
            }
            values << kCodeB;
            inC = false;
        }
        if (run >= (i + run == text.size() ? kDigitsAtEdge : kDigitsInside)) {
            // An odd run starts in B, so that C takes the rest in pairs.
            if (run % 2 == 1)
                values << text[i++].unicode() - 32;
            values << kCodeC;
            inC = true;
            continue;
        }
        values << text[i++].unicode() - 32;
    }
    int check = values.first();
    for (qsizetype k = 1; k < values.size(); ++k)
        check += int(k) * values[k];
    values << check % kCheckModulus;
    return values;
}

QList<int> code128Modules(const QString& text)
{
    QList<int> values = code128Values(text);
    if (values.isEmpty())
        return {};
    values << kStop;
    QList<int> modules;
    for (const int v : values)
        for (const char* w = kPatterns[size_t(v)]; *w; ++w)
            modules << (*w - '0');
    return modules;
}

} // namespace desk
