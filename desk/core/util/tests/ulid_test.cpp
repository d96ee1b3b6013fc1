/*
 * Checks the identifiers' shape, their time prefix, and how the random part moves on within one
 * millisecond. The generator remembers its last millisecond and symbols in static state, so tests
 * that depend on them call resetState first and then pass explicit times to nextAt.
 */
#include "desk/core/util/ulid.h"

#include <QSet>
#include <gtest/gtest.h>

using desk::Ulid;

namespace {
// Position in the alphabet, which is the symbol's value from 0 to 31, or -1 for a foreign
// character.
int symbolValue(QChar c) { return QString::fromLatin1(Ulid::kAlphabet).indexOf(c); }
}

TEST(Ulid, ShapeAndAlphabet)
{
    QSet<QString> seen;
    for (int k = 0; k < 500; ++k) {
        const QString id = Ulid::next();
        ASSERT_EQ(id.size(), 26);
        for (QChar c : id)
            ASSERT_GE(symbolValue(c), 0) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 500);
}

TEST(Ulid, TimePartIsMillisecondsInBase32)
{
    Ulid::resetState();
    const QString id = Ulid::nextAt(1'700'000'000'123LL);
    qint64 t = 0;
    // Reads the first ten symbols as base-32 digits, most significant first, undoing the encoding.
    for (int k = 0; k < 10; ++k)
        t = t * 32 + symbolValue(id[k]);
    EXPECT_EQ(t, 1'700'000'000'123LL);
    // Later identifiers sort later as text.
    EXPECT_LT(id, Ulid::nextAt(1'700'000'000'124LL));
}

TEST(Ulid, SameMillisecondIncrementsLastSymbol)
{
    Ulid::resetState();
    const QString a = Ulid::nextAt(42);
    const QString b = Ulid::nextAt(42);
    EXPECT_EQ(a.left(10), b.left(10));
    // A last symbol of 'z' (31) would carry into its neighbour, so the simple comparison holds
    // only for the others.
    if (a[25] != QLatin1Char('z')) {
        EXPECT_EQ(a.left(25), b.left(25));
        EXPECT_EQ(symbolValue(b[25]), symbolValue(a[25]) + 1);
    }
}

TEST(Ulid, IncrementCarries)
{
    std::array<quint8, 16> sym {};
    // Ending in 5, 31, the increment turns the last symbol to 0 and carries, giving 6, 0.
    sym[14] = 5;
    sym[15] = 31;
    Ulid::resetState(1000, sym);
    const QString id = Ulid::nextAt(1000);
    EXPECT_EQ(id[25], QLatin1Char('0'));
    EXPECT_EQ(symbolValue(id[24]), 6);

    std::array<quint8, 16> all;
    all.fill(31);
    // With all symbols at 31 the carry runs off the front and leaves sixteen zeros.
    Ulid::resetState(1000, all);
    EXPECT_EQ(Ulid::nextAt(1000).mid(10), QString(16, QLatin1Char('0')));
}

TEST(Ulid, NewMillisecondDrawsFreshSymbols)
{
    Ulid::resetState(7, {});
    const QString id = Ulid::nextAt(8);
    // 16 zero symbols twice in a row by chance has probability 2^-80.
    EXPECT_NE(id.mid(10), QString(16, QLatin1Char('0')));
}
