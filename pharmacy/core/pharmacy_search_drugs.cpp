// Searching the drug catalogue (searchDrugs), through its trigram index and name index.
#include "pharmacy/core/search_parts.h"

namespace pharmacy {

using namespace search_parts;

Rows Pharmacy::searchDrugs(const QString& query, DrugQuery options)
{
    const QString q = cleanQuery(query);
    if (q.size() < 2 || options.limit == 0)
        return {};
    if (const auto shown = drugsFromMemory(q, options))
        return inOrder(m_desk.db(), QStringLiteral("drugs"), *shown);
    const auto [cond, condArgs] = likeWhere(q, { QStringLiteral("search") }, QStringLiteral("skey"));
    const QString nq = DrugSearch::normalize(q);
    desk::LocalDb& db = m_desk.db();

    const QString match = QStringLiteral("(d.barcode = ? OR (") + cond + QStringLiteral("))");
    QVariantList matchArgs { q };
    matchArgs += condArgs;
    // Where the query's words can be looked up in the catalogue's trigram index, a pass
    // over every match tests the condition only on the rows the index gives (every row
    // holding the words or their keys, or the barcode); otherwise on every row.
    // (FTS5 reads its query up to a NUL character: a query holding one is not looked up.)
    const bool noNul = !q.contains(QChar(0));
    // The rows the index answers for, and those written since it was last brought up to
    // date (noted by the catalogue's triggers; the writers index them, never a keystroke,
    // which would then wait behind another connection's write): their indexed text may
    // be missing or old, so they are tested as they are now.
    const QString indexed
        = QStringLiteral("(SELECT rowid FROM drugs_fts WHERE drugs_fts MATCH ? UNION ALL SELECT r FROM drugs_fts_pending)");
    // A word of two letters is looked up through the index's trigrams beginning with it,
    // once the first names (below) showed its matches to be sparse there: where they
    // are dense the rows of those trigrams are a good part of the catalogue, read
    // through the index at a higher cost than a scan.
    bool sparse = false;
    const auto pairTerms = [&](const QString& pair) { return termsBeginning(db, QStringLiteral("drugs_fts"), pair); };
    // The index's query for every match, or empty when it cannot tell (a pass then scans).
    const auto everyMatch = [&]() -> QString {
        std::function<QStringList(const QString&)> pairs;
        if (sparse)
            pairs = pairTerms;
        // A query of one word that is its own barcode phrase (as the index folds it) looks
        // the word up in the search text and the barcode at once: one phrase read instead of
        // two, most of whose trigrams are in both (the search text holds the barcode).
        const QStringList ws = DrugSearch::words(q);
        QString folded = q;
        for (QChar& c : folded)
            if (c.unicode() < 0x80)
                c = c.toLower();
        const bool together = noNul && ws.size() == 1 && ws.first() == folded && q.toUcs4().size() >= 3
            && DrugSearch::foldsToItself(folded);
        const QString words = noNul ? DrugSearch::narrowing(q,
                                                            together ? QStringLiteral("{search barcode}")
                                                                     : QStringLiteral("search"),
                                                            QStringLiteral("skey"), pairs)
                                    : QString();
        if (together)
            return words;
        // The barcode equal to the query: a phrase of it, or for two characters (which
        // the index holds before its end mark) the terms beginning with it, folded.
        QString barcode;
        if (q.toUcs4().size() >= 3) {
            barcode = QStringLiteral("barcode : ") + DrugSearch::phrase(q);
        } else if (sparse) {
            if (DrugSearch::foldsToItself(folded))
                barcode = DrugSearch::anyTerm(QStringLiteral("barcode"), pairTerms(folded));
        }
        if (words.isEmpty() || barcode.isEmpty())
            return {};
        return QLatin1Char('(') + words + QStringLiteral(") OR ") + barcode;
    };
    // The condition of a pass over every match, and its arguments.
    const auto anyMatch = [&]() -> std::pair<QString, QVariantList> {
        const QString fts = everyMatch();
        if (fts.isEmpty())
            return { match, matchArgs };
        QVariantList args { fts };
        args += matchArgs;
        return { QStringLiteral("d.rowid IN ") + indexed + QStringLiteral(" AND ") + match, args };
    };
    // The rank: the name begins with the query (0), the names' search text does (1), the
    // rest (2); then by name, and by rowid so that equal names keep one order. The search
    // text is stored normalized (lower case), so "begins with" is a range of the binary
    // order, tested without a call of LIKE, unless the query holds a LIKE wildcard.
    const QString end = prefixEnd(nq);
    const bool plainPrefix = !end.isEmpty() && !nq.contains(QLatin1Char('%')) && !nq.contains(QLatin1Char('_'));
    const QString searchPrefix
        = plainPrefix ? QStringLiteral("(d.search >= ? AND d.search < ?)") : QStringLiteral("d.search LIKE +?");
    const QVariantList searchPrefixArgs
        = plainPrefix ? QVariantList { nq, end } : QVariantList { nq + QLatin1Char('%') };
    const QString rank = QStringLiteral("CASE WHEN d.name LIKE +? THEN 0 WHEN ") + searchPrefix
        + QStringLiteral(" THEN 1 ELSE 2 END");
    QVariantList rankArgs { nq + QLatin1Char('%') };
    rankArgs += searchPrefixArgs;
    // A drug is held when a live item links it or carries its non-empty barcode.
    const QString held = QStringLiteral(
        "(EXISTS (SELECT 1 FROM ph_items i WHERE i.drug_id = d.id AND i.deleted_at IS NULL) OR (d.barcode IS NOT NULL "
        "AND d.barcode <> '' AND EXISTS (SELECT 1 FROM ph_items i WHERE i.barcode = d.barcode AND i.deleted_at IS NULL)))");
    // Every match ranked through one sorter of narrow rows (rowid, rank, name).
    const auto ranked = [&](const QString& extra, qint64 size) {
        const auto [every, everyArgs] = anyMatch();
        QVariantList args = rankArgs;
        args += everyArgs;
        args << size;
        return rowids(db.q(QStringLiteral("SELECT d.rowid AS r, ") + rank
                               + QStringLiteral(" AS rank, d.name AS name FROM drugs d WHERE ") + every + extra
                               + QStringLiteral(" ORDER BY rank, name, r LIMIT ?"),
                           args));
    };
    // The first `size` matches of rank 2 (and `extra`) among the first names, read
    // through the name index, in name order.
    const auto firstNames = [&](qint64 size, const QString& extra) {
        QVariantList args { kDenseSample };
        args += matchArgs;
        args += rankArgs;
        args << size;
        return rowids(db.q(
            QStringLiteral("SELECT s.r AS r FROM (SELECT rowid AS r, name FROM drugs ORDER BY name, rowid LIMIT ?) s "
                           "JOIN drugs d ON d.rowid = s.r WHERE ")
                + match + QStringLiteral(" AND ") + rank + QStringLiteral(" = 2") + extra
                + QStringLiteral(" ORDER BY s.name, s.r LIMIT ?"),
            args));
    };

    // Most queries are taken rank by rank (below); not those holding a LIKE wildcard or a
    // NUL, or of a single character once normalized.
    const QList<uint> points = nq.toUcs4();
    const QString head = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()),
                                           std::min<qsizetype>(points.size(), 3));
    const bool byRank = plainPrefix && noNul && !prefixEnd(head).isEmpty() && points.size() >= 2;

    // The best `size` matches (and `extra`) as rowids, in rank order, rank by rank, so that
    // a rank that fills the window stops its pass there and the ranks after it are not read.
    const auto rankByRank = [&](qint64 size, const QString& extra) -> QVariantList {
        // Rank 0 lies in ranges of the name index, one for each way of writing the first
        // letters in either case (LIKE folds ASCII letters only; case never changes the
        // last letter's end), each read in name order, the ranges in name order too:
        // a two-letter prefix that begins a thousand names reads the first few.
        QVariantList out;
        QStringList forms = asciiCaseForms(head);
        std::sort(forms.begin(), forms.end(),
                  [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
        for (const QString& v : forms) {
            QVariantList args { v, prefixEnd(v), nq + QLatin1Char('%') };
            args += matchArgs;
            args << size - out.size();
            out += rowids(db.q(QStringLiteral("SELECT d.rowid AS r FROM drugs d WHERE d.name >= ? AND d.name < ? "
                                              "AND d.name LIKE +? AND ")
                                   + match + extra + QStringLiteral(" ORDER BY d.name, d.rowid LIMIT ?"),
                               args));
            if (out.size() == size)
                return out;
        }
        // Rank 1, whose rows hold the start mark and the query in their indexed search text.
        const auto rankOne = [&]() {
            QVariantList args { QStringLiteral("search : ") + DrugSearch::phrase(QChar(1) + nq) };
            args += rankArgs;
            args += matchArgs;
            args << size - out.size();
            return rowids(db.q(QStringLiteral("SELECT d.rowid AS r FROM drugs d WHERE d.rowid IN ") + indexed
                                   + QStringLiteral(" AND ") + rank + QStringLiteral(" = 1 AND ") + match + extra
                                   + QStringLiteral(" ORDER BY +d.name, d.rowid LIMIT ?"),
                               args));
        };
        // The index's answer to `fts`, read once: its first kSorted rows (in rowid order)
        // as a JSON array, whether that is all of it, and if not, the last rowid read (the
        // rest is read from there on when needed).
        struct Answer
        {
            QString fts;
            qint64 count = 0;
            QVariant rows, last;
        };
        const auto answer = [&](const QString& fts) {
            const Row a = db.q(QStringLiteral("SELECT COUNT(*) AS n, MAX(r) AS last, json_group_array(r) AS rs FROM "
                                              "(SELECT rowid AS r FROM drugs_fts WHERE drugs_fts MATCH ? ORDER BY rowid LIMIT ?)"),
                               { fts, kSorted })
                              .value(0);
            return Answer { fts, desk::i(a.value(QStringLiteral("n"))), a.value(QStringLiteral("rs")),
                            a.value(QStringLiteral("last")) };
        };
        // The rows of an answer (with those noted since the index was brought up to date), as
        // a condition on d.rowid (`walk`: tested as the name index passes each entry, rather
        // than looked up one by one).
        const auto within = [&](const Answer& a, bool walk, QVariantList& args) {
            args << a.rows;
            QString rows = QStringLiteral("(SELECT value FROM json_each(?) UNION ALL ");
            if (a.count >= kSorted) {
                rows += QStringLiteral("SELECT rowid FROM drugs_fts WHERE drugs_fts MATCH ? AND rowid > ? UNION ALL ");
                args << a.fts << a.last;
            }
            return (walk ? QStringLiteral("+d.rowid IN ") : QStringLiteral("d.rowid IN ")) + rows
                + QStringLiteral("SELECT r FROM drugs_fts_pending) AND ");
        };
        // Ranks 1 and 2 among an answer's rows (or all rows), sorted, each row read (a page
        // of the table each).
        const auto sorted = [&](const std::optional<Answer>& a) {
            QVariantList args;
            const QString from = a ? within(*a, false, args) : QString();
            args += rankArgs;
            args += matchArgs;
            args += rankArgs;
            args << size - out.size();
            return out
                + rowids(db.q(QStringLiteral("SELECT d.rowid AS r FROM drugs d WHERE ") + from + rank
                                  + QStringLiteral(" > 0 AND ") + match + extra + QStringLiteral(" ORDER BY ") + rank
                                  + QStringLiteral(", +d.name, d.rowid LIMIT ?"),
                              args));
        };
        // Rank 1, then rank 2 in name order: the name index walked, each entry looked up in
        // the answer, stopping once the window is full.
        const auto walked = [&](const Answer& a) {
            out += rankOne();
            QVariantList args;
            const QString from = within(a, true, args);
            args += rankArgs;
            args += matchArgs;
            args << size - out.size();
            return out
                + rowids(db.q(QStringLiteral("SELECT d.rowid AS r FROM drugs d WHERE ") + from + rank
                                  + QStringLiteral(" = 2 AND ") + match + extra
                                  + QStringLiteral(" ORDER BY d.name, d.rowid LIMIT ?"),
                              args));
        };
        // Whether the index's query looks up every word (otherwise its answer holds rows
        // that the words left out do not match).
        const auto everyWord = [&] {
            for (const QString& w : DrugSearch::words(q)) {
                const qsizetype length = w.toUcs4().size();
                if (length < 2 || (length == 2 && !(sparse && DrugSearch::foldsToItself(w))))
                    return false;
            }
            return true;
        };
        const qint64 wanted = size - out.size();
        // Where rank 2 crowds the first names, its best are there, whatever rank 1 takes.
        const auto crowded = [&](const QVariantList& first) {
            out += rankOne();
            out += first;
            return out.mid(0, size);
        };
        // An answer of fewer than kSorted rows is sorted at once. A larger one is a crowd,
        // whose best of rank 2 the first names may hold; otherwise it is read in name order
        // when a fair part of the window lay there (it is spread over the names) and every
        // word was looked up, or sorted.
        const auto byAnswer = [&](const Answer& a, const std::optional<QVariantList>& sample) {
            if (a.count == 0 && qint64(db.scalar(QStringLiteral("SELECT COUNT(*) FROM drugs_fts_pending"))) == 0)
                return out;
            if (a.count < kSorted)
                return sorted(a);
            const QVariantList first = sample ? *sample : firstNames(wanted, extra);
            if (first.size() == wanted)
                return crowded(first);
            if (everyWord() && first.size() * kSpread >= wanted)
                return walked(a);
            return sorted(a);
        };

        // Words of three letters or more are looked up in the index at once.
        if (const QString fts = everyMatch(); !fts.isEmpty()) {
            const Answer a = answer(fts);
            if (a.count < kSorted || everyWord())
                return byAnswer(a, std::nullopt);
            // A crowd, while words of two letters were left out: the first names, then the
            // answer with those words too.
            const QVariantList first = firstNames(wanted, extra);
            if (first.size() == wanted)
                return crowded(first);
            sparse = true;
            const QString all = everyMatch();
            return all.isEmpty() ? sorted(std::nullopt) : byAnswer(answer(all), first);
        }
        // Otherwise the first names are read first: a short word's matches are often a crowd,
        // whose index terms (below) would cost more than a scan.
        const QVariantList first = firstNames(wanted, extra);
        if (first.size() == wanted)
            return crowded(first);
        sparse = true;
        const QString fts = everyMatch();
        if (fts.isEmpty())
            return sorted(std::nullopt);
        return byAnswer(answer(fts), first);
    };

    // The best `size` matches as rowids, in rank order, where the query is not taken rank
    // by rank.
    const auto window = [&](qint64 size) -> QVariantList {
        // Where matches are dense (a barcode's first digits), ranking every one of them
        // costs more than finding them. The best of rank 2 then lie among the first
        // names, read through the name index; ranks 0 and 1 take one pass whose prefix
        // tests fail at once on almost every row.
        const QVariantList dense = firstNames(size, QString());
        if (dense.size() < size) {
            sparse = true;
            return ranked(QString(), size);
        }
        QVariantList prefixArgs = rankArgs;
        prefixArgs << nq + QLatin1Char('%');
        prefixArgs += searchPrefixArgs;
        prefixArgs += matchArgs;
        prefixArgs << size;
        QVariantList out = rowids(db.q(QStringLiteral("SELECT d.rowid AS r, ") + rank
                                           + QStringLiteral(" AS rank, d.name AS name FROM drugs d WHERE (d.name LIKE +? OR ")
                                           + searchPrefix + QStringLiteral(") AND ") + match
                                           + QStringLiteral(" ORDER BY rank, name, r LIMIT ?"),
                                       prefixArgs));
        out += dense;
        return out.mid(0, size);
    };

    QVariantList shown;
    bool done = false;
    if (options.limit > 0) {
        const qint64 size = options.all ? options.limit : options.limit * 4 + 16;
        const QVariantList best = byRank ? rankByRank(size, QString()) : window(size);
        if (options.all || best.isEmpty()) {
            shown = best;
            done = true;
        } else {
            // The held test runs on this window only (two index probes a drug), never on
            // every match: a short prefix matches most of the catalogue.
            QSet<qint64> heldRows;
            for (const Row& r : db.q(QStringLiteral("SELECT d.rowid AS r FROM drugs d WHERE d.rowid IN (")
                                         + marks(best.size()) + QStringLiteral(") AND ") + held,
                                     best))
                heldRows.insert(desk::i(r.value(QStringLiteral("r"))));
            for (const QVariant& r : best) {
                if (!heldRows.contains(desk::i(r)))
                    shown << r;
                if (shown.size() == options.limit)
                    break;
            }
            done = shown.size() == options.limit || best.size() < size;
        }
    }
    // The window was mostly held already (or no limit was asked): the matches not held,
    // rank by rank, or every match at once.
    if (!done) {
        const QString notHeld = QStringLiteral(" AND NOT ") + held;
        if (byRank && options.limit > 0)
            shown = rankByRank(options.limit, notHeld);
        else
            shown = ranked(options.all ? QString() : notHeld, options.limit);
    }
    if (shown.isEmpty())
        return {};

    return inOrder(db, QStringLiteral("drugs"), shown);
}

} // namespace pharmacy
