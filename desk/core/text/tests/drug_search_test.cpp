#include "desk/core/text/drug_search.h"
#include "desk/core/util/util.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <ostream>

using desk::DrugSearch;

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

struct TextCase
{
    const char* input; // UTF-8
    const char* expected;
};

QString u8(const char* s) { return QString::fromUtf8(s); }

QStringList u8List(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* s : items)
        out.append(u8(s));
    return out;
}

const QStringList kColumns{QStringLiteral("name"), QStringLiteral("generic_name")};
const QString kKey = QStringLiteral("search_key");

} // namespace

TEST(DrugSearch, HasArabic)
{
    EXPECT_TRUE(DrugSearch::hasArabic(u8("بنادول")));
    EXPECT_TRUE(DrugSearch::hasArabic(u8("panadol ب")));
    EXPECT_TRUE(DrugSearch::hasArabic(u8("٥"))); // Arabic-Indic digits are in the block
    EXPECT_FALSE(DrugSearch::hasArabic(u8("Panadol 500")));
    EXPECT_FALSE(DrugSearch::hasArabic(QString()));
    EXPECT_FALSE(DrugSearch::hasArabic(u8("ﻻ"))); // presentation forms lie outside the block
    // A broken surrogate pair in front does not hide the Arabic letter.
    QString broken;
    broken += QChar(0xD800);
    broken += u8("ب");
    EXPECT_TRUE(DrugSearch::hasArabic(broken));
}

TEST(DrugSearch, Normalize)
{
    const TextCase cases[] = {
        {"  أحمَد   الإسلامية ", "احمد الاسلاميه"},
        {"٠١٢", "012"},
        {"۴۵۶", "456"}, // Extended Arabic-Indic
        {"ABC", "abc"},
        {"بَنـادُولٌ", "بنادول"},                // diacritics and tatweel
        {"ٱلآن إبرة", "الان ابره"},            // alef forms, taa marbuta
        {"مستشفى شاطئ مؤسسة", "مستشفي شاطي موسسه"}, // yaa forms, waw with hamza
        {"ٰا", "ا"},                           // superscript alef
        {"a\t\n b\u00a0 c", "a b c"},          // every kind of white space run
        {" َ احمد ّ ", "احمد"},                 // a stray mark at the edge leaves no blank
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(DrugSearch::normalize(u8(c.input)), u8(c.expected));
    }
}

namespace {
// The normalization rule written out plainly: Latin digits, Unicode lower case, marks
// and tatweel dropped, one form of alef, yaa, waw and haa, blank runs made one blank,
// none at either end.
QString normalizeByRule(const QString& text)
{
    const QString lowered = desk::latinDigits(text).toLower();
    QString out;
    for (const QChar c : lowered) {
        const char16_t u = c.unicode();
        if ((u >= 0x064B && u <= 0x065F) || u == 0x0670 || u == 0x0640)
            continue;
        if (u == 0x0623 || u == 0x0625 || u == 0x0622 || u == 0x0671)
            out += QChar(0x0627);
        else if (u == 0x0629)
            out += QChar(0x0647);
        else if (u == 0x0649 || u == 0x0626)
            out += QChar(0x064A);
        else if (u == 0x0624)
            out += QChar(0x0648);
        else
            out += c;
    }
    return out.simplified();
}

// Texts mixing everything normalize treats apart: both cases of ASCII, digits of three
// scripts, every kind of blank, Arabic letters with their variant forms, marks and
// tatweel, letters whose lower case is longer or outside ASCII, a pair of surrogates
// and lone halves, presentation forms.
QString mixedText(QRandomGenerator& rng)
{
    static const QStringList pieces = [] {
        QStringList p = u8List({"A", "Z", "a", "z", "M", "0", "9", "-", "%", ".", " ", "  ", "\t", "\n", "\r",
                                "\u00a0", "\u2003", "\xc2\x85", "\x0b", "ب", "ت", "ح", "ي", "ى", "ئ", "ؤ",
                                "و", "أ", "إ", "آ", "ٱ", "ا", "ة", "ه", "َ", "ّ", "ْ", "ٰ", "ـ", "٠", "٥", "٩",
                                "۰", "۴", "۹", "ﻻ", "É", "é", "İ", "ß", "Σ", "Ω", "ﬁ", "😀", "\u061c", "\u06ff",
                                "\u0600"});
        p << QString(QChar(0xD83D)) << QString(QChar(0xDE00));
        return p;
    }();
    QString text;
    const int count = int(rng.bounded(12));
    for (int k = 0; k < count; ++k)
        text += pieces.at(int(rng.bounded(pieces.size())));
    return text;
}
} // namespace

// The one-pass form for ASCII and Arabic and the general form both give the rule's text.
TEST(DrugSearch, NormalizeMatchesTheRule)
{
    const char* cases[] = {
        "Panadol Extra 500 MG", "PANADOL", "بَنـادُولٌ ٥٠٠", "أمـوكسيسيلين ۲۵۰", "  \t Brufen\n\n400  ",
        "مستشفى شاطئ مؤسسة", "CAFÉ Σίσυφος", "İstanbul", "Straße", "ﻻ", "a\u00a0b", "a\u2003b", "\xc2\x85x",
        "َ", " ّ ", "😀 x", "٠١٢٣ 0123", "\u0600\u06ff", "x\u061cy", "",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        EXPECT_EQ(DrugSearch::normalize(u8(c)), normalizeByRule(u8(c)));
    }
    QString lone = u8("a");
    lone += QChar(0xD800);
    lone += u8(" ب");
    lone += QChar(0xDC00);
    EXPECT_EQ(DrugSearch::normalize(lone), normalizeByRule(lone));

    QRandomGenerator rng(20261215);
    for (int n = 0; n < 20000; ++n) {
        const QString text = mixedText(rng);
        SCOPED_TRACE(text.toStdString());
        ASSERT_EQ(DrugSearch::normalize(text), normalizeByRule(text));
    }
}

// A catalogue drug's keys are those of normalize over the joined texts and of the two skeletons.
TEST(DrugSearch, CatalogueKeysAreTheKeysOfTheJoinedTexts)
{
    auto check = [](const QStringList& p) {
        const DrugSearch::Keys keys = DrugSearch::catalogueKeys(p[0], p[1], p[2], p[3], p[4]);
        EXPECT_EQ(keys.search, DrugSearch::normalize(p.join(QLatin1Char(' '))));
        EXPECT_EQ(keys.skey, (DrugSearch::skeleton(p[0]) + QLatin1Char(' ') + DrugSearch::skeleton(p[1])).trimmed());
    };
    check(u8List({"Panadol Extra", "باراسيتامول", "GSK", "أقراص", "6221234567890"}));
    check(u8List({"", "", "", "", ""}));
    check(u8List({"  ", "ـَ", "", " x ", ""}));
    check(u8List({"", "Ibuprofen", "", "", ""}));
    check(u8List({"بنادول", "", "فارما", "", " 123 "}));
    check(u8List({"-", "%", "ّ", "٥", "😀"}));
    QRandomGenerator rng(20261216);
    for (int n = 0; n < 5000; ++n) {
        QStringList parts;
        for (int k = 0; k < 5; ++k)
            parts << mixedText(rng);
        SCOPED_TRACE(parts.join(QLatin1Char('|')).toStdString());
        check(parts);
        if (HasFailure())
            return;
    }
}

TEST(DrugSearch, Skeleton)
{
    const TextCase cases[] = {
        {"Phenergan", "fnrjn"},
        {"fenerjan", "fnrjn"},
        {"Cetirizine", "strsn"},
        {"Amoxicillin", "mksln"},
        {"بنادول", "bndl"},
        {"panadol", "bndl"},
        {"500", "50"},
        {"panadol extra", "bndl kstr"},
        {"آيه", ""},
        {"a", ""},
        {"آيه panadol a", "bndl"},
        {"", ""},
        // Arabic and Latin spellings of one name meet on one key.
        {"فينيرجان", "fnrjn"},
        {"سيتريزين", "strsn"},
        {"اموكسيسيللين", "mksln"},
        {"بَنـادُول", "bndl"}, // diacritics and tatweel
        {"ڤيتامين", "ftmn"},
        {"پروفين", "brfn"},
        {"گلوكوز", "jlks"},
        {"غ ج ق ك خ", "j j k k k"},
        {"ث ذ ز س ش ص ظ", "s s s s s s s"},
        {"ض د ط ت", "d d t t"},
        // Latin spelling variants.
        {"Augmenttin", "jmntn"}, // doubled letters
        {"Zinnat", "snt"},
        {"Voltaren", "fltrn"},
        {"Quick", "k"},
        {"Chloro", "slr"},     // "ch" ends as "s"
        {"Thyroxine", "trksn"},
        {"Cyclo", "skl"},      // "c" before "y" and before a consonant
        {"Ac-e", "k"},         // a dropped sign still parts "c" from "e"
        {"p.h", "b"},          // and "p" from "h"
        {"Xanax", "ksnks"},
        {"Ventolin 100mg", "fntln 10mj"},
        {"بنادول500", "bndl50"}, // Latin digits kept in an Arabic word
        {"٥٠٠", "50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(DrugSearch::skeleton(u8(c.input)), u8(c.expected));
    }
}

TEST(DrugSearch, CharactersOutsideTheBmpStayWhole)
{
    // U+1F48A (pill emoji) and U+10400 (Deseret capital long I, lower case U+10428).
    const QString pill = QString::fromUcs4(U"\U0001F48A");
    const QString deseretUpper = QString::fromUcs4(U"\U00010400");
    const QString deseretLower = QString::fromUcs4(U"\U00010428");

    EXPECT_EQ(DrugSearch::normalize(u8("  Pan") + pill + u8("ADOL  ")), u8("pan") + pill + u8("adol"));
    EXPECT_EQ(DrugSearch::normalize(u8("بَنا") + pill + u8("دول")), u8("بنا") + pill + u8("دول"));
    EXPECT_EQ(DrugSearch::normalize(deseretUpper + u8("X")), deseretLower + u8("x"));

    EXPECT_EQ(DrugSearch::skeleton(u8("pana") + pill + u8("dol")), u8("bndl"));
    EXPECT_EQ(DrugSearch::skeleton(u8("بنا") + pill + u8("دول")), u8("bndl"));
    EXPECT_EQ(DrugSearch::skeleton(u8("c") + pill + u8("e")), u8("k")); // the emoji parts "c" from "e"
    EXPECT_EQ(DrugSearch::skeleton(pill + u8(" panadol ") + pill), u8("bndl"));
    EXPECT_EQ(DrugSearch::words(pill + u8(" panadol")), (QStringList{pill, u8("panadol")}));
}

TEST(DrugSearch, Words)
{
    struct Case
    {
        const char* query;
        QStringList expected;
    };
    const Case cases[] = {
        {"a%b_c\\d e f g", u8List({"a", "b", "c"})},
        {"  Panadol   EXTRA ", u8List({"panadol", "extra"})},
        {"بنادول إكسترا", u8List({"بنادول", "اكسترا"})},
        {"%%%", {}},
        {"", {}},
        {"   ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(DrugSearch::words(u8(c.query)), c.expected);
    }
}

TEST(DrugSearch, Where)
{
    struct Case
    {
        const char* query;
        const char* condition;
        QStringList args;
    };
    const Case cases[] = {
        {"", "1", {}},
        {"   ", "1", {}},
        {"%_\\", "1", {}},
        {"abc", "(LOWER(name) LIKE ? OR LOWER(generic_name) LIKE ?)", u8List({"%abc%", "%abc%"})},
        {"باب", "(LOWER(name) LIKE ? OR LOWER(generic_name) LIKE ?)", u8List({"%باب%", "%باب%"})},
        {"panadol",
         "(LOWER(name) LIKE ? OR LOWER(generic_name) LIKE ? OR (search_key LIKE ? OR search_key LIKE ?))",
         u8List({"%panadol%", "%panadol%", "bndl%", "% bndl%"})},
        // A key of exactly five letters: one contains-alternative.
        {"Phenergan", "(LOWER(name) LIKE ? OR LOWER(generic_name) LIKE ? OR search_key LIKE ?)",
         u8List({"%phenergan%", "%phenergan%", "%fnrjn%"})},
        // A two-letter Arabic key is long enough.
        {"بنت", "(LOWER(name) LIKE ? OR LOWER(generic_name) LIKE ? OR (search_key LIKE ? OR search_key LIKE ?))",
         u8List({"%بنت%", "%بنت%", "bnt%", "% bnt%"})},
        {"بن", "(LOWER(name) LIKE ? OR LOWER(generic_name) LIKE ? OR (search_key LIKE ? OR search_key LIKE ?))",
         u8List({"%بن%", "%بن%", "bn%", "% bn%"})},
        // Every word must match; words after the third are ignored.
        {"panadol abc Phenergan extra",
         "(LOWER(name) LIKE ? OR LOWER(generic_name) LIKE ? OR (search_key LIKE ? OR search_key LIKE ?))"
         " AND (LOWER(name) LIKE ? OR LOWER(generic_name) LIKE ?)"
         " AND (LOWER(name) LIKE ? OR LOWER(generic_name) LIKE ? OR search_key LIKE ?)",
         u8List({"%panadol%", "%panadol%", "bndl%", "% bndl%", "%abc%", "%abc%", "%phenergan%",
                 "%phenergan%", "%fnrjn%"})},
        // Wildcards typed inside a word split it instead of reaching LIKE.
        {"pana%dol", "(LOWER(name) LIKE ? OR LOWER(generic_name) LIKE ?) AND (LOWER(name) LIKE ? OR LOWER(generic_name) LIKE ?)",
         u8List({"%pana%", "%pana%", "%dol%", "%dol%"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto [condition, args] = DrugSearch::where(u8(c.query), kColumns, kKey);
        EXPECT_EQ(condition, u8(c.condition));
        QStringList argTexts;
        for (const QVariant& a : args)
            argTexts.append(a.toString());
        EXPECT_EQ(argTexts, c.args);
        EXPECT_EQ(condition.count(QLatin1Char('?')), args.size());
    }
}

TEST(DrugSearch, WhereWithoutAnyAlternativeStaysValidSql)
{
    // No columns and a key too short: the word can match nothing.
    auto [condition, args] = DrugSearch::where(u8("abc"), {}, kKey);
    EXPECT_EQ(condition, u8("(0)"));
    EXPECT_TRUE(args.isEmpty());

    // No key column: only the column alternatives.
    std::tie(condition, args) = DrugSearch::where(u8("panadol"), {u8("name")}, QString());
    EXPECT_EQ(condition, u8("(LOWER(name) LIKE ?)"));
    EXPECT_EQ(args, (QVariantList{u8("%panadol%")}));
}

namespace {
// The Latin rule written out step by step, as whole-word rewrites.
QString latinKeyByRewrites(QString w)
{
    static const QRegularExpression softC(QStringLiteral("c(?=[eiy])"));
    static const QRegularExpression nonKey(QStringLiteral("[^a-z0-9]"));
    static const QRegularExpression dropped(QStringLiteral("[aeiouywh]"));
    static const QRegularExpression runs(QStringLiteral("(.)\\1+"));
    w.replace(softC, QStringLiteral("s"));
    w.replace(QStringLiteral("ph"), QStringLiteral("f"));
    w.replace(QStringLiteral("th"), QStringLiteral("t"));
    w.replace(QStringLiteral("ch"), QStringLiteral("sh"));
    w.replace(QStringLiteral("ck"), QStringLiteral("k"));
    w.replace(QStringLiteral("x"), QStringLiteral("ks"));
    w.remove(nonKey);
    const char* from = "pvcqgz";
    const char* to = "bfkkjs";
    for (int k = 0; from[k]; ++k)
        w.replace(QLatin1Char(from[k]), QLatin1Char(to[k]));
    w.remove(dropped);
    w.replace(runs, QStringLiteral("\\1"));
    return w;
}
} // namespace

TEST(DrugSearch, LatinKeyMatchesTheRuleStepByStep)
{
    // Letters that the rewrites look at, plus a sign and a digit, in every mix.
    const QString alphabet = QStringLiteral("cphtkxeiyszgqvabo-1");
    QRandomGenerator rng(20261215);
    for (int n = 0; n < 20000; ++n) {
        QString w;
        const int len = 1 + int(rng.bounded(8));
        for (int k = 0; k < len; ++k)
            w += alphabet.at(int(rng.bounded(alphabet.size())));
        SCOPED_TRACE(w.toStdString());
        ASSERT_EQ(DrugSearch::skeleton(w), latinKeyByRewrites(w));
    }
}
