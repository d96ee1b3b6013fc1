#include "desk/core/text/drug_search.h"

#include "desk/core/util/util.h"

#include <QVarLengthArray>
#include <optional>

namespace desk {
namespace {

using Key = QVarLengthArray<char, 64>;

// Code point starting at p[i]; i moves past it. A lone surrogate comes back as itself.
char32_t takeCodePoint(const QChar* p, qsizetype n, qsizetype& i)
{
    const char16_t u = p[i++].unicode();
    if (QChar::isHighSurrogate(u) && i < n && QChar::isLowSurrogate(p[i].unicode()))
        return QChar::surrogateToUcs4(u, p[i++].unicode());
    return u;
}

bool isLatinKeyChar(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isDiacritic(char32_t c)
{
    return (c >= 0x064B && c <= 0x065F) || c == 0x0670 || c == 0x0640;
}

// Canonical form of one letter, or the letter itself.
char16_t canonicalLetter(char32_t c)
{
    switch (c) {
    case 0x0623: case 0x0625: case 0x0622: case 0x0671: return 0x0627; // alef forms
    case 0x0629: return 0x0647;                                        // taa marbuta
    case 0x0649: case 0x0626: return 0x064A;                           // yaa forms
    case 0x0624: return 0x0648;                                        // waw with hamza
    default: return 0;
    }
}

char arabicKeyLetter(char32_t c)
{
    switch (c) {
    case 0x0628: case 0x067E: return 'b';
    case 0x062A: case 0x0637: return 't';
    case 0x062B: case 0x0630: case 0x0632: case 0x0633: case 0x0634:
    case 0x0635: case 0x0638: return 's';
    case 0x062C: case 0x063A: case 0x06AF: return 'j';
    case 0x062E: case 0x0642: case 0x0643: return 'k';
    case 0x062F: case 0x0636: return 'd';
    case 0x0631: return 'r';
    case 0x0641: case 0x06A4: return 'f';
    case 0x0644: return 'l';
    case 0x0645: return 'm';
    case 0x0646: return 'n';
    default: return 0;
    }
}

// Appending through here collapses every run of equal key letters into one.
void push(Key& key, char c)
{
    if (key.isEmpty() || key.back() != c)
        key.append(c);
}

// The Arabic block lies in the BMP, so no surrogate unit can fall inside it.
bool anyArabic(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x0600 && c.unicode() <= 0x06FF)
            return true;
    }
    return false;
}

void arabicKey(QStringView w, Key& key)
{
    const QChar* p = w.data();
    const qsizetype n = w.size();
    for (qsizetype i = 0; i < n;) {
        const char32_t c = takeCodePoint(p, n, i);
        if (const char k = arabicKeyLetter(c))
            push(key, k);
        else if (isLatinKeyChar(c))
            push(key, char(c));
    }
}

// One left-to-right pass equal to the rule's successive whole-word rewrites:
// no rewrite produces text that a later one would match again, and the
// two-letter patterns cannot overlap.
void latinKey(QStringView w, Key& key)
{
    const QChar* p = w.data();
    const qsizetype n = w.size();
    for (qsizetype i = 0; i < n;) {
        const char32_t c = takeCodePoint(p, n, i);
        // Only ASCII letters are compared, so looking at one UTF-16 unit is enough.
        const char16_t next = i < n ? p[i].unicode() : 0;
        switch (c) {
        case 'c':
            if (next == 'e' || next == 'i' || next == 'y') {
                push(key, 's');
            } else if (next == 'h') { // "ch" -> "sh", whose "h" is dropped later
                push(key, 's');
                ++i;
            } else {                  // "ck" and a lone "c" both give "k"
                push(key, 'k');
                if (next == 'k')
                    ++i;
            }
            break;
        case 'p':
            if (next == 'h') {
                push(key, 'f');
                ++i;
            } else {
                push(key, 'b');
            }
            break;
        case 'x': push(key, 'k'); push(key, 's'); break;
        case 'v': push(key, 'f'); break;
        case 'q': push(key, 'k'); break;
        case 'g': push(key, 'j'); break;
        case 'z': push(key, 's'); break;
        case 'a': case 'e': case 'i': case 'o': case 'u':
        case 'y': case 'w': case 'h':
            break;
        default:
            if (isLatinKeyChar(c))
                push(key, char(c));
            break;
        }
    }
}

// The key a word is searched by, or empty when it is too short to tell names apart.
QString searchKey(const QString& w)
{
    QString k = DrugSearch::skeleton(w);
    if (k.size() < (DrugSearch::hasArabic(w) ? 2 : 4))
        k.clear();
    return k;
}

qsizetype codePoints(const QString& text)
{
    qsizetype n = 0;
    const QChar* p = text.constData();
    for (qsizetype i = 0; i < text.size(); ++n)
        takeCodePoint(p, text.size(), i);
    return n;
}

void wordKey(QStringView w, Key& key)
{
    key.clear();
    if (anyArabic(w))
        arabicKey(w, key);
    else
        latinKey(w, key);
}

// The general form: any text, any script, Unicode lower case.
QString normalizeAny(const QString& text)
{
    const QString lowered = latinDigits(text).toLower();
    const QChar* p = lowered.constData();
    const qsizetype n = lowered.size();
    QString out;
    out.reserve(n);
    bool blank = false;
    for (qsizetype i = 0; i < n;) {
        const qsizetype start = i;
        const char32_t c = takeCodePoint(p, n, i);
        if (QChar::isSpace(c)) {
            blank = true;
            continue;
        }
        if (isDiacritic(c))
            continue;
        // Blanks are written only between kept characters: none at either end,
        // even where a deleted mark stood between a blank and the edge.
        if (blank && !out.isEmpty())
            out += QLatin1Char(' ');
        blank = false;
        if (const char16_t canon = canonicalLetter(c))
            out += QChar(canon);
        else
            out.append(p + start, i - start); // whole code point, pairs stay intact
    }
    return out;
}

// Text of ASCII and the Arabic block only (nearly every drug name): the same result as
// normalizeAny in one pass, without the copies of latinDigits and toLower; none when the
// text holds any other character. Neither range has a lower-case form that changes it
// but A-Z, and their only blanks are the ASCII ones QChar::isSpace knows.
std::optional<QString> normalizeSimple(QStringView text)
{
    QString out;
    out.reserve(text.size());
    bool blank = false;
    for (const QChar ch : text) {
        char16_t u = ch.unicode();
        if (u < 0x80) {
            if (u == ' ' || (u >= 0x09 && u <= 0x0D)) {
                blank = true;
                continue;
            }
            if (u >= 'A' && u <= 'Z')
                u = char16_t(u + ('a' - 'A'));
        } else if (u >= 0x0600 && u <= 0x06FF) {
            if (u >= 0x0660 && u <= 0x0669)
                u = char16_t('0' + (u - 0x0660));
            else if (u >= 0x06F0 && u <= 0x06F9)
                u = char16_t('0' + (u - 0x06F0));
            else if (isDiacritic(u))
                continue;
            else if (const char16_t canon = canonicalLetter(u))
                u = canon;
        } else {
            return std::nullopt;
        }
        if (blank && !out.isEmpty())
            out += QLatin1Char(' ');
        blank = false;
        out += QChar(u);
    }
    return out;
}

} // namespace

bool DrugSearch::hasArabic(const QString& text)
{
    return anyArabic(text);
}

QString DrugSearch::normalize(const QString& text)
{
    if (std::optional<QString> simple = normalizeSimple(text))
        return *std::move(simple);
    return normalizeAny(text);
}

QString DrugSearch::skeleton(const QString& text)
{
    return keyOfNormalized(normalize(text));
}

DrugSearch::Keys DrugSearch::catalogueKeys(const QString& name, const QString& generic, const QString& manufacturer,
                                           const QString& formLabel, const QString& barcode)
{
    // For text of ASCII and Arabic letters normalize works letter by letter and only
    // joins words with single blanks, so the parts normalized one by one and joined by one
    // blank (empty ones left out) are the joined parts normalized; the name's and the
    // generic name's keys are then taken from their normalized text, not normalized again.
    // Other text (any other script, broken surrogate pairs) takes the long way.
    const QString* parts[] = { &name, &generic, &manufacturer, &formLabel, &barcode };
    QString normalized[5];
    for (int k = 0; k < 5; ++k) {
        std::optional<QString> simple = normalizeSimple(*parts[k]);
        if (!simple) {
            return { normalize(QStringList { name, generic, manufacturer, formLabel, barcode }.join(QLatin1Char(' '))),
                     (skeleton(name) + QLatin1Char(' ') + skeleton(generic)).trimmed() };
        }
        normalized[k] = *std::move(simple);
    }
    Keys keys;
    for (const QString& part : normalized) {
        if (part.isEmpty())
            continue;
        if (!keys.search.isEmpty())
            keys.search += QLatin1Char(' ');
        keys.search += part;
    }
    const QString nk = keyOfNormalized(normalized[0]);
    const QString gk = keyOfNormalized(normalized[1]);
    keys.skey = nk.isEmpty() ? gk : gk.isEmpty() ? nk : nk + QLatin1Char(' ') + gk;
    return keys;
}

QString DrugSearch::keyOfNormalized(const QString& norm)
{
    QString out;
    Key key;
    for (const QStringView w : QStringView(norm).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        wordKey(w, key);
        if (key.isEmpty())
            continue;
        if (!out.isEmpty())
            out += QLatin1Char(' ');
        out += QLatin1String(key.data(), key.size());
    }
    return out;
}

QStringList DrugSearch::words(const QString& query)
{
    QString q = query;
    for (QChar& c : q) {
        // Typed text must never act as a LIKE wildcard or escape.
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
            c = QLatin1Char(' ');
    }
    const QString norm = normalize(q);
    QStringList out;
    for (const QStringView w : QStringView(norm).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        out.append(w.toString());
        if (out.size() == 3)
            break;
    }
    return out;
}

std::pair<QString, QVariantList> DrugSearch::where(const QString& query,
                                                   const QStringList& columns,
                                                   const QString& keyColumn)
{
    const QStringList ws = words(query);
    if (ws.isEmpty())
        return {QStringLiteral("1"), {}};

    QStringList groups;
    QVariantList args;
    for (const QString& w : ws) {
        QStringList alts;
        const QString contains = QLatin1Char('%') + w + QLatin1Char('%');
        for (const QString& c : columns) {
            alts.append(QStringLiteral("LOWER(") + c + QStringLiteral(") LIKE ?"));
            args.append(contains);
        }
        const QString k = keyColumn.isEmpty() ? QString() : searchKey(w);
        if (k.size() >= 5) {
            alts.append(keyColumn + QStringLiteral(" LIKE ?"));
            args.append(QLatin1Char('%') + k + QLatin1Char('%'));
        } else if (!k.isEmpty()) {
            alts.append(QLatin1Char('(') + keyColumn + QStringLiteral(" LIKE ? OR ") + keyColumn
                        + QStringLiteral(" LIKE ?)"));
            args.append(k + QLatin1Char('%'));
            args.append(QStringLiteral("% ") + k + QLatin1Char('%'));
        }
        // A word with no way to match matches nothing, and "()" would not be SQL.
        groups.append(alts.isEmpty() ? QStringLiteral("(0)")
                                     : QLatin1Char('(') + alts.join(QStringLiteral(" OR ")) + QLatin1Char(')'));
    }
    return {groups.join(QStringLiteral(" AND ")), args};
}

QString DrugSearch::phrase(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

bool DrugSearch::foldsToItself(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80 ? (u < 0x0600 || u > 0x06FF) : (u >= 'A' && u <= 'Z'))
            return false;
    }
    return true;
}

QString DrugSearch::anyTerm(const QString& column, const QStringList& terms)
{
    if (terms.isEmpty())
        return column + QStringLiteral(" : \"--\"");
    QStringList phrases;
    for (const QString& t : terms)
        phrases << phrase(t);
    return column + QStringLiteral(" : (") + phrases.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

QString DrugSearch::narrowing(const QString& query, const QString& textColumn, const QString& keyColumn,
                              const std::function<QStringList(const QString& pair)>& pairTerms)
{
    // A trigram index finds a text of three characters or more anywhere in a column,
    // folding case (wider than LIKE, which folds ASCII letters only). Each word of
    // where() matches the column by substring, or the key column by substring (long
    // keys) or at a word start (short keys, two characters at least): after a blank.
    // A word of two characters followed by the text's end mark or by anything else
    // begins one of the index's trigrams.
    // A long number (a barcode, mostly) is looked up by its last digits: its first ones (a
    // country's and a maker's) begin most barcodes, so the lists of their trigrams are long
    // and reading them is most of the lookup, while every row holding the number holds its end.
    constexpr qsizetype kNumberTail = 5;
    const auto lookedUp = [](const QString& w) {
        for (const QChar c : w)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return w;
        return w.size() > kNumberTail ? w.right(kNumberTail) : w;
    };
    QStringList groups;
    for (const QString& w : words(query)) {
        const qsizetype length = codePoints(w);
        QString alts;
        if (length >= 3)
            alts = textColumn + QStringLiteral(" : ") + phrase(lookedUp(w));
        else if (length == 2 && pairTerms && foldsToItself(w))
            alts = anyTerm(textColumn, pairTerms(w));
        else
            continue;
        const QString k = searchKey(w);
        if (k.size() >= 5)
            alts += QStringLiteral(" OR ") + keyColumn + QStringLiteral(" : ") + phrase(k);
        else if (!k.isEmpty())
            alts += QStringLiteral(" OR ") + keyColumn + QStringLiteral(" : ") + phrase(QLatin1Char(' ') + k);
        groups.append(QLatin1Char('(') + alts + QLatin1Char(')'));
    }
    return groups.join(QStringLiteral(" AND "));
}

} // namespace desk
