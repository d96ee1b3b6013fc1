#include "desk/core/text/gs1.h"

#include "desk/core/util/clock.h"
#include "desk/core/util/util.h"

#include <QHash>

#include <cstring>

namespace desk {

namespace {

// The characters a field may hold: digits, GS1's character set 82 (printable ASCII but
// the blank and # $ @ [ \ ] ^ ` { | } ~) or its character set 39 (A-Z, 0-9, # - /).
enum class Chars : unsigned char { Digits, Cset82, Cset39 };

// One application identifier: its digits ('n' stands for any digit), the least and the
// greatest length of its data, and the characters of the data.
struct Ai
{
    const char* digits;
    int min;
    int max;
    Chars chars;
};

constexpr Chars N = Chars::Digits;
constexpr Chars X = Chars::Cset82;

// GS1's table of application identifiers. Mixed formats ("N13+X..17") are read as the
// wider set: only the fields the program uses are checked closely.
constexpr Ai kAis[] = {
    // Predefined lengths: no separator follows these (reserved ones included, so that they are skipped).
    { "00", 18, 18, N }, { "01", 14, 14, N }, { "02", 14, 14, N }, { "03", 14, 14, N }, { "04", 16, 16, N },
    { "11", 6, 6, N }, { "12", 6, 6, N }, { "13", 6, 6, N }, { "14", 6, 6, N }, { "15", 6, 6, N },
    { "16", 6, 6, N }, { "17", 6, 6, N }, { "18", 6, 6, N }, { "19", 6, 6, N }, { "20", 2, 2, N },
    { "31nn", 6, 6, N }, { "32nn", 6, 6, N }, { "33nn", 6, 6, N }, { "34nn", 6, 6, N }, { "35nn", 6, 6, N },
    { "36nn", 6, 6, N }, { "41n", 13, 13, N },
    // The rest end at a separator or at the end of the text.
    { "10", 1, 20, X }, { "21", 1, 20, X }, { "22", 1, 20, X }, { "235", 1, 28, X }, { "240", 1, 30, X },
    { "241", 1, 30, X }, { "242", 1, 6, N }, { "243", 1, 20, X }, { "250", 1, 30, X }, { "251", 1, 30, X },
    { "253", 13, 30, X }, { "254", 1, 20, X }, { "255", 13, 25, N }, { "30", 1, 8, N }, { "37", 1, 8, N },
    { "390n", 1, 15, N }, { "391n", 4, 18, N }, { "392n", 1, 15, N }, { "393n", 4, 18, N }, { "394n", 4, 4, N },
    { "395n", 6, 6, N }, { "400", 1, 30, X }, { "401", 1, 30, X }, { "402", 17, 17, N }, { "403", 1, 30, X },
    { "420", 1, 20, X }, { "421", 4, 12, X }, { "422", 3, 3, N }, { "423", 3, 15, N }, { "424", 3, 3, N },
    { "425", 3, 15, N }, { "426", 3, 3, N }, { "427", 1, 3, X },
    { "4300", 1, 35, X }, { "4301", 1, 35, X }, { "4302", 1, 70, X }, { "4303", 1, 70, X }, { "4304", 1, 70, X },
    { "4305", 1, 70, X }, { "4306", 1, 70, X }, { "4307", 2, 2, X }, { "4308", 1, 30, X }, { "4309", 20, 20, N },
    { "4310", 1, 35, X }, { "4311", 1, 35, X }, { "4312", 1, 70, X }, { "4313", 1, 70, X }, { "4314", 1, 70, X },
    { "4315", 1, 70, X }, { "4316", 1, 70, X }, { "4317", 2, 2, X }, { "4318", 1, 20, X }, { "4319", 1, 30, X },
    { "4320", 1, 35, X }, { "4321", 1, 1, N }, { "4322", 1, 1, N }, { "4323", 1, 1, N }, { "4324", 10, 10, N },
    { "4325", 10, 10, N }, { "4326", 6, 6, N }, { "4330", 6, 7, X }, { "4331", 6, 7, X }, { "4332", 6, 7, X },
    { "4333", 6, 7, X },
    { "7001", 13, 13, N }, { "7002", 1, 30, X }, { "7003", 10, 10, N }, { "7004", 1, 4, N }, { "7005", 1, 12, X },
    { "7006", 6, 6, N }, { "7007", 6, 12, N }, { "7008", 1, 3, X }, { "7009", 1, 10, X }, { "7010", 1, 2, X },
    { "7011", 6, 10, N }, { "7020", 1, 20, X }, { "7021", 1, 20, X }, { "7022", 1, 20, X }, { "7023", 1, 30, X },
    { "703n", 4, 30, X }, { "7040", 4, 4, X }, { "710", 1, 20, X }, { "711", 1, 20, X }, { "712", 1, 20, X },
    { "713", 1, 20, X }, { "714", 1, 20, X }, { "715", 1, 20, X }, { "723n", 3, 30, X }, { "7240", 1, 20, X },
    { "7241", 2, 2, N }, { "7242", 1, 25, X },
    { "8001", 14, 14, N }, { "8002", 1, 20, X }, { "8003", 14, 30, X }, { "8004", 1, 30, X }, { "8005", 6, 6, N },
    { "8006", 18, 18, N }, { "8007", 1, 34, X }, { "8008", 8, 12, N }, { "8009", 1, 50, X },
    { "8010", 1, 30, Chars::Cset39 }, { "8011", 1, 12, N }, { "8012", 1, 20, X }, { "8013", 1, 25, X },
    { "8017", 18, 18, N }, { "8018", 18, 18, N }, { "8019", 1, 10, N }, { "8020", 1, 25, X }, { "8026", 18, 18, N },
    { "8030", 1, 90, X }, { "8110", 1, 70, X }, { "8111", 4, 4, N }, { "8112", 1, 70, X }, { "8200", 1, 70, X },
    { "90", 1, 30, X }, { "9n", 1, 90, X },
};

// An AI missing from the table (a newer one) in a group GS1 has assigned: its data ends at a
// separator, up to the longest any AI holds.
constexpr Ai kUnlisted { nullptr, 1, 90, X };

// The length of the AIs beginning with these two digits (GS1 fixes it by them); 0 where
// GS1 has assigned none.
int aiLength(int firstTwo)
{
    if (firstTwo <= 4 || (firstTwo >= 10 && firstTwo <= 22) || firstTwo == 30 || firstTwo == 37 || firstTwo >= 90)
        return 2;
    if ((firstTwo >= 23 && firstTwo <= 25) || (firstTwo >= 40 && firstTwo <= 42) || firstTwo == 71)
        return 3;
    if ((firstTwo >= 31 && firstTwo <= 36) || firstTwo == 39 || firstTwo == 43 || firstTwo == 70 || firstTwo == 72
        || (firstTwo >= 80 && firstTwo <= 82))
        return 4;
    return 0;
}

// Symbology identifiers of the symbols that carry GS1 element strings: Data Matrix, GS1-128,
// QR Code, DataBar and DotCode (read in either case: a scanner under Caps Lock turns them).
constexpr const char* kIdentifiers[] = { "d2", "c1", "q3", "e0", "j1" };

bool isDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }
bool isSeparator(QChar c) { return c.unicode() == kGroupSeparator || c.unicode() == kGroupSeparatorMark; }

bool allowed(QChar ch, Chars chars)
{
    const char16_t c = ch.unicode();
    const bool digit = c >= '0' && c <= '9';
    const bool upper = c >= 'A' && c <= 'Z';
    switch (chars) {
    case Chars::Digits:
        return digit;
    case Chars::Cset39:
        return digit || upper || c == '#' || c == '-' || c == '/';
    case Chars::Cset82:
        return digit || upper || (c >= 'a' && c <= 'z')
            || (c > ' ' && c < 0x7F && std::strchr("!\"%&'()*+,-./:;<=>?_", char(c)) != nullptr);
    }
    return false;
}

// The AI whose digits begin `t` at `at`: its entry and its length; none when no assigned AI does.
struct Found
{
    Ai ai;
    qsizetype length = 0;
};

bool matches(const char* pattern, QStringView t)
{
    const auto size = qsizetype(std::strlen(pattern));
    if (t.size() < size)
        return false;
    for (qsizetype k = 0; k < size; ++k)
        if (!isDigit(t[k]) || (pattern[k] != 'n' && t[k] != QLatin1Char(pattern[k])))
            return false;
    return true;
}

std::optional<Found> aiAt(QStringView t)
{
    for (const Ai& ai : kAis)
        if (matches(ai.digits, t))
            return Found { ai, qsizetype(std::strlen(ai.digits)) };
    if (t.size() < 2 || !isDigit(t[0]) || !isDigit(t[1]))
        return std::nullopt;
    const int length = aiLength((t[0].unicode() - '0') * 10 + (t[1].unicode() - '0'));
    if (length == 0 || t.size() < length)
        return std::nullopt;
    for (qsizetype k = 2; k < length; ++k)
        if (!isDigit(t[k]))
            return std::nullopt;
    return Found { kUnlisted, length };
}

// The year of a two-digit year: within 49 years before and 50 years after `current`.
int fullYear(int yy, int current)
{
    const int century = current - current % 100;
    const int diff = yy - current % 100;
    if (diff >= 51)
        return century - 100 + yy;
    if (diff <= -50)
        return century + 100 + yy;
    return century + yy;
}

// "yyyy-MM-dd" of a YYMMDD date whose day 00 stands for the month's last day; none for no date.
std::optional<QString> expiryDay(const QString& yymmdd, const QDate& today)
{
    const int year = fullYear(yymmdd.left(2).toInt(), today.year());
    const int month = yymmdd.mid(2, 2).toInt();
    const int day = yymmdd.mid(4, 2).toInt();
    if (month < 1 || month > 12)
        return std::nullopt;
    const int last = QDate(year, month, 1).daysInMonth();
    if (day > last)
        return std::nullopt;
    return QDate(year, month, day == 0 ? last : day).toString(QStringLiteral("yyyy-MM-dd"));
}

// The fields read so far; false from add() ends the reading with no code.
class Fields
{
public:
    explicit Fields(const QDate& today)
        : m_today(today)
    {
    }

    bool add(const QString& ai, const QString& value, const Ai& spec)
    {
        if (value.size() < spec.min || value.size() > spec.max)
            return false;
        for (const QChar c : value)
            if (!allowed(c, spec.chars))
                return false;
        // The same field twice must say the same.
        if (const auto seen = m_seen.constFind(ai); seen != m_seen.cend())
            return *seen == value;
        m_seen.insert(ai, value);
        if (ai == QLatin1String("01")) {
            if (!gtinValid(value))
                return false;
            m_code.gtin = value;
        } else if (ai == QLatin1String("17")) {
            const auto day = expiryDay(value, m_today);
            if (!day)
                return false;
            m_code.expiry = *day;
        } else if (ai == QLatin1String("10")) {
            m_code.batch = value;
        } else if (ai == QLatin1String("21")) {
            m_code.serial = value;
        }
        return true;
    }

    std::optional<Gs1Code> code() const
    {
        if (m_code.gtin.isEmpty())
            return std::nullopt;
        return m_code;
    }

private:
    QDate m_today;
    QHash<QString, QString> m_seen;
    Gs1Code m_code;
};

// The raw form: AI after AI, fixed lengths counted, the others ending at a separator, at their
// greatest length or at the end of the text.
bool readRaw(const QString& t, Fields& fields)
{
    const qsizetype n = t.size();
    qsizetype at = 0;
    while (at < n) {
        if (isSeparator(t[at])) {
            ++at;
            continue;
        }
        const auto found = aiAt(QStringView(t).mid(at));
        if (!found)
            return false;
        const QString ai = t.mid(at, found->length);
        at += found->length;
        qsizetype end = at;
        if (found->ai.min == found->ai.max) {
            end = at + found->ai.min;
            if (end > n)
                return false;
        } else {
            while (end < n && end - at < found->ai.max && !isSeparator(t[end]))
                ++end;
        }
        if (!fields.add(ai, t.mid(at, end - at), found->ai))
            return false;
        at = end;
    }
    return true;
}

// Where the data after "(" 2 to 4 digits ")" at `at` begins; -1 when no AI in parentheses is there.
qsizetype afterParenthesisedAi(const QString& t, qsizetype at)
{
    if (at >= t.size() || t[at] != QLatin1Char('('))
        return -1;
    qsizetype k = at + 1;
    while (k < t.size() && k - at <= 4 && isDigit(t[k]))
        ++k;
    const qsizetype digits = k - at - 1;
    if (digits < 2 || digits > 4 || k >= t.size() || t[k] != QLatin1Char(')'))
        return -1;
    return k + 1;
}

bool isGap(QChar c) { return c.isSpace() || isSeparator(c); }

// The human-readable form: "(AI)" then its data, blanks and separators around the data left out.
bool readParenthesised(const QString& t, Fields& fields)
{
    const qsizetype n = t.size();
    qsizetype at = 0;
    while (at < n && isGap(t[at]))
        ++at;
    while (at < n) {
        const qsizetype start = afterParenthesisedAi(t, at);
        if (start < 0)
            return false;
        const QString ai = t.mid(at + 1, start - at - 2);
        const auto found = aiAt(ai);
        if (!found || found->length != ai.size())
            return false;
        qsizetype end = start;
        while (end < n && afterParenthesisedAi(t, end) < 0)
            ++end;
        qsizetype first = start;
        qsizetype last = end;
        while (first < last && isGap(t[first]))
            ++first;
        while (last > first && isGap(t[last - 1]))
            --last;
        if (!fields.add(ai, t.mid(first, last - first), found->ai))
            return false;
        at = end;
    }
    return true;
}

} // namespace

std::optional<Gs1Code> parseGs1(const QString& text) { return parseGs1(text, Clock::now().toLocalTime().date()); }

std::optional<Gs1Code> parseGs1(const QString& text, const QDate& today)
{
    QString t = latinDigits(text).trimmed();
    if (t.startsWith(QLatin1Char(']'))) {
        const QString id = t.mid(1, 2).toLower();
        bool known = false;
        for (const char* gs1 : kIdentifiers)
            known = known || id == QLatin1String(gs1);
        if (!known)
            return std::nullopt;
        t.remove(0, 3);
    }
    qsizetype first = 0;
    while (first < t.size() && isSeparator(t[first]))
        ++first;
    if (first == t.size())
        return std::nullopt;
    Fields fields(today);
    const bool read = t[first] == QLatin1Char('(') ? readParenthesised(t, fields) : readRaw(t, fields);
    if (!read)
        return std::nullopt;
    return fields.code();
}

bool gtinValid(const QString& digits)
{
    const qsizetype n = digits.size();
    if (n != 8 && n != 12 && n != 13 && n != 14)
        return false;
    for (const QChar c : digits)
        if (!isDigit(c))
            return false;
    // Weights 3 and 1 from the right, the check digit left out.
    int sum = 0;
    for (qsizetype k = 0; k < n - 1; ++k)
        sum += (digits[n - 2 - k].unicode() - '0') * (k % 2 == 0 ? 3 : 1);
    return (10 - sum % 10) % 10 == digits[n - 1].unicode() - '0';
}

QStringList gtinBarcodes(const QString& gtin)
{
    if (gtin.size() != 14)
        return {};
    QStringList out;
    const auto add = [&out](const QString& code) {
        if (!out.contains(code))
            out << code;
    };
    const bool eight = gtin.startsWith(QLatin1String("000000"));
    if (eight)
        add(gtin.right(8));
    if (gtin.startsWith(QLatin1Char('0')))
        add(gtin.right(13));
    if (gtin.startsWith(QLatin1String("00")))
        add(gtin.right(12));
    add(gtin);
    return out;
}

} // namespace desk
