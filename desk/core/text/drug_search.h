#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <utility>

namespace desk {

// Makes typed drug names comparable: Arabic spelling variants, transliterated
// trade names and their phonetic keys. Pure text functions; they never fail.
class DrugSearch
{
public:
    DrugSearch() = delete;

    // True when the text holds a character of the Arabic block (U+0600..U+06FF).
    static bool hasArabic(const QString& text);

    // One canonical spelling: Latin digits, lower case, no diacritics or tatweel,
    // one alef/yaa/waw/haa form, single blanks between words.
    static QString normalize(const QString& text);

    // Consonant key in Latin letters of every word, joined by single blanks;
    // an Arabic and a Latin spelling of one name give the same key.
    static QString skeleton(const QString& text);

    // The keys a catalogue drug is stored with: `search`, the normalized text of its name,
    // generic name, manufacturer, form and barcode (normalize of the five joined by blanks),
    // and `skey`, the skeletons of its name and generic name joined by a blank (either left
    // out when empty). The same texts as those calls, each name normalized once.
    struct Keys
    {
        QString search;
        QString skey;
    };
    static Keys catalogueKeys(const QString& name, const QString& generic, const QString& manufacturer,
                              const QString& formLabel, const QString& barcode);

    // The first three normalized words of a query, LIKE wildcards removed.
    static QStringList words(const QString& query);

    // SQL condition with one "?" per argument: every word must match one of the
    // columns by substring or the key column by phonetic key. `columns` and
    // `keyColumn` are written into the SQL as they are, so they must be the
    // caller's own column names, never user text; the query only reaches the
    // arguments.
    static std::pair<QString, QVariantList> where(const QString& query,
                                                  const QStringList& columns,
                                                  const QString& keyColumn);

    // FTS5 query for a table of the trigram tokenizer (case folded) that narrows
    // where(query, { textColumn }, keyColumn): every row that condition matches
    // also matches this query, when the index's `keyColumn` holds the row's key
    // after one blank (so that a key's word start is a substring too). A trigram
    // index cannot look up fewer than three characters: a word of two is looked up
    // through `pairTerms`, which gives the index's terms (trigrams) beginning with
    // it, when the index's `textColumn` holds the text followed by a mark (so that
    // every place of the pair is followed by a character) and the word is of ASCII
    // letters, digits and the Arabic block only (which the index folds as
    // normalize does); other short words are left to the condition. A word of more
    // than five digits is looked up by its last five. Empty when no word can be looked
    // up (the caller then scans). The column names are written into the query as they
    // are, the words quoted.
    static QString narrowing(const QString& query, const QString& textColumn, const QString& keyColumn,
                             const std::function<QStringList(const QString& pair)>& pairTerms = {});

    // FTS5 alternatives matching `column` where it holds one of `terms` (trigrams),
    // or, when there are none, nothing (a phrase of two characters, which a trigram
    // index never matches).
    static QString anyTerm(const QString& column, const QStringList& terms);

    // True when the trigram index's case folding leaves the text as it is: lower-case
    // ASCII, digits, other ASCII signs and the Arabic block only.
    static bool foldsToItself(const QString& text);

    // An FTS5 phrase holding `text` exactly (quoted, inner quotes doubled).
    static QString phrase(const QString& text);

private:
    // skeleton of text that normalize gave.
    static QString keyOfNormalized(const QString& norm);
};

} // namespace desk
