// DrugSearch on arbitrary UTF-8: normalize, skeleton, words and where never
// fail, keep their forms, and the condition of where is SQL that SQLite runs
// with exactly its arguments.
#include "desk/core/text/drug_search.h"
#include "fuzz/fuzz_support.h"

#include <QVariant>
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>

using desk::DrugSearch;
using velmora::fuzz::require;

namespace {

sqlite3* database()
{
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        sqlite3_open(":memory:", &d);
        sqlite3_exec(d,
                     "CREATE TABLE t (name TEXT, generic_name TEXT, search_key TEXT);"
                     "INSERT INTO t VALUES ('panadol', 'paracetamol', 'bndl brstml'), ('بنادول', NULL, 'bndl');",
                     nullptr, nullptr, nullptr);
        return d;
    }();
    return db;
}

bool onlyKeyCharacters(const QString& key)
{
    for (const QChar c : key) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == ' '))
            return false;
    }
    return !key.startsWith(QLatin1Char(' ')) && !key.endsWith(QLatin1Char(' ')) && !key.contains(QStringLiteral("  "));
}

void runWhere(const QString& query)
{
    const auto [condition, args] = DrugSearch::where(query, { QStringLiteral("name"), QStringLiteral("generic_name") },
                                                     QStringLiteral("search_key"));
    require(condition.count(QLatin1Char('?')) == args.size(), "where: one ? per argument", condition);
    const QByteArray sql = ("SELECT COUNT(*) FROM t WHERE " + condition).toUtf8();
    sqlite3_stmt* st = nullptr;
    require(sqlite3_prepare_v2(database(), sql.constData(), int(sql.size()), &st, nullptr) == SQLITE_OK,
            "where: SQLite takes the condition", condition);
    require(sqlite3_bind_parameter_count(st) == args.size(), "where: parameters and arguments agree", condition);
    for (int k = 0; k < args.size(); ++k) {
        const QByteArray text = args[k].toString().toUtf8();
        sqlite3_bind_text(st, k + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    require(sqlite3_step(st) == SQLITE_ROW, "where: the condition runs", condition);
    sqlite3_finalize(st);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    const QString norm = DrugSearch::normalize(text);
    require(!norm.startsWith(QLatin1Char(' ')) && !norm.endsWith(QLatin1Char(' ')), "normalize: trimmed", norm);
    require(!norm.contains(QStringLiteral("  ")), "normalize: single blanks", norm);
    // The stored keys are made from normalized text and queries are normalized again.
    require(DrugSearch::normalize(norm) == norm, "normalize: a second pass changes nothing", text);
    for (const QChar c : norm) {
        const char16_t u = c.unicode();
        require(!(u >= 0x0660 && u <= 0x0669) && !(u >= 0x06F0 && u <= 0x06F9), "normalize: Latin digits only", norm);
        require(!(u >= 0x064B && u <= 0x065F) && u != 0x0670 && u != 0x0640, "normalize: no diacritics", norm);
    }

    const QString key = DrugSearch::skeleton(text);
    require(onlyKeyCharacters(key), "skeleton: a-z, 0-9 and single inner blanks", key);
    require(DrugSearch::skeleton(norm) == key, "skeleton: the same from normalized text", text);

    const QStringList words = DrugSearch::words(text);
    require(words.size() <= 3, "words: at most three");
    for (const QString& w : words) {
        require(!w.isEmpty() && !w.contains(QLatin1Char(' ')), "words: no empty or blank word", w);
        require(!w.contains(QLatin1Char('%')) && !w.contains(QLatin1Char('_')) && !w.contains(QLatin1Char('\\')),
                "words: no LIKE wildcard or escape", w);
    }
    DrugSearch::hasArabic(text);
    runWhere(text);
    return 0;
}
