#pragma once

#include "desk/core/db/store_additions.h"
#include "desk/core/util/user_error.h"
#include "desk/core/util/util.h"

#include <QObject>
#include <QHash>
#include <QString>
#include <QVariant>
#include <vector>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

struct sqlite3;
struct sqlite3_stmt;

namespace desk {

// A failure of the store: SQLite's (a full disk, a read-only file, a lock held by another
// program, an I/O error, a damaged file, a faulty statement) or a statement the store
// refuses. What the user reads (message(), what()) is a complete Arabic sentence saying
// what happened and what to do, chosen by the kind of failure (userText); SQLite's own
// words and the statement are technical(), which the store logs as it raises the error.
class DbError : public UserError
{
public:
    // `code`: SQLite's extended result code.
    DbError(int code, const QString& technical);
    // A statement the store itself refuses (a fault of the program).
    explicit DbError(const std::string& technical);

    int code() const { return m_code; }
    const QString& technical() const { return m_technical; }

    // The one mapping from a failure of the store to the sentence the user reads.
    // `reading`: the failure of a read of the store's worker, whose connection is read
    // only by design (a refused write there is a fault of the program, not of the file).
    static QString userText(int code, bool reading = false);

private:
    int m_code;
    QString m_technical;
};

class LocalDb;
class Reader;

// The handle of a running transaction. Every statement of the transaction,
// including insert and update, goes through it.
class Tx
{
public:
    explicit Tx(LocalDb& db) : m_db(db) { }
    LocalDb& db() const { return m_db; }

    QString insert(const QString& table, const Row& row);
    void update(const QString& table, const QString& id, const Row& values);
    Rows q(const QString& sql, const QVariantList& args = {});
    std::optional<Row> one(const QString& sql, const QVariantList& args = {});
    double scalar(const QString& sql, const QVariantList& args = {});
    int exec(const QString& sql, const QVariantList& args = {});
    std::optional<Row> find(const QString& table, const QString& id);

private:
    LocalDb& m_db;
};

// The single SQLite store: settings in kv, schema tables with change tracking,
// one change announcement per touch and per committed transaction.
class LocalDb : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* kFileName = "velmora-pharmacy.db";

    // Opens (or creates) <folder>/velmora-pharmacy.db, creating the folder,
    // and runs the migration. The host passes its per-user application-data folder.
    static std::unique_ptr<LocalDb> open(const QString& folder);
    // A second connection to the store at `path`, read only and without migration, for
    // the reads of a worker thread (see Reader). `stop` is asked every few hundred steps
    // of a statement: true stops it with an error.
    static std::unique_ptr<LocalDb> openForReading(const QString& path, std::function<bool()> stop = {});
    ~LocalDb() override;

    // Reads off the program's thread over a read-only connection of their own, opened at
    // the first read and closed with this store (see reader.h). Not for a connection made
    // by openForReading.
    Reader& reader();
    // Long work over the whole store (the day's backup copy) on a second worker of the same
    // kind, so that the screens' reads never wait behind it: closed with this store, its
    // work dropped by a wipe as the reads are.
    Reader& copier();
    // Ends both workers (Reader::end): what waited for them resumes now, with ReadDropped.
    // The session calls it first thing when it ends, while everything those coroutines
    // may look at still stands.
    void endReads();

    QString path() const { return m_path; }
    QString folder() const;
    QString kind() const { return QStringLiteral("pharmacy"); }
    qint64 workspaceId() const { return m_workspaceId; }
    void setWorkspaceId(qint64 id) { m_workspaceId = id; }

    // Key-value settings. A null value removes the key. put announces nothing.
    QVariant get(const QString& key);
    void put(const QString& key, const QVariant& value);
    // The entry decoded as a JSON object; none when absent or when it is not a
    // JSON object (a damaged entry counts as absent, with a warning on the console).
    std::optional<QVariantMap> getJson(const QString& key);
    void putJson(const QString& key, const std::optional<QVariantMap>& value);

    // Row writes with stamps and dirty marks (schema tables) or plain (line tables).
    QString insert(const QString& table, const Row& row, Tx* tx = nullptr);
    void update(const QString& table, const QString& id, const Row& values, Tx* tx = nullptr);

    std::optional<Row> find(const QString& table, const QString& id);
    std::optional<Row> one(const QString& sql, const QVariantList& args = {});
    Rows q(const QString& sql, const QVariantList& args = {});
    // Rows of `sql` as the push sends them, without a map per row: the `id` column as
    // text, the non-null columns but `skip` as one JSON object (when `withJson`; the
    // JSON QJsonObject::fromVariantMap gives), and every column's stored type and bytes,
    // to tell later whether the row is still exactly the one read.
    struct JsonRow
    {
        QString id;
        QByteArray json;
        QByteArray stored;
    };
    QList<JsonRow> jsonRows(const QString& sql, const QVariantList& args, const QString& skip = {}, bool withJson = true);
    double scalar(const QString& sql, const QVariantList& args = {});
    // A plain statement; returns the number of changed rows. Used for derived
    // columns, which must not mark rows dirty nor stamp updated_at.
    int exec(const QString& sql, const QVariantList& args = {});

    // A value in the kind SQLite stores it: what exec binds for a variant (valueOf),
    // for writers of many rows that make the values without a variant each.
    struct Value
    {
        enum class Kind : quint8 { null, integer, real, text, blob };
        Kind kind = Kind::null;
        qint64 integer = 0;
        double real = 0;
        QByteArray bytes; // UTF-8 text, or the blob
    };
    static Value valueOf(const QVariant& v);
    // exec with the values already made (the same statement cache, the same errors).
    int execValues(const QString& sql, const std::vector<Value>& values);

    // Runs the action in one transaction: commit then one announcement, or
    // rollback, no announcement and the error rethrown. A nested call joins
    // the running transaction. The announcement comes after the transaction
    // has ended, so a listener can never turn a commit into an error.
    template <class F>
    auto tx(F&& action) -> std::invoke_result_t<F, Tx&>
    {
        using R = std::invoke_result_t<F, Tx&>;
        Tx handle(*this);
        if (m_txDepth > 0) {
            return action(handle);
        }
        if constexpr (std::is_void_v<R>) {
            transact([&] { action(handle); });
            touch();
        } else {
            std::optional<R> result;
            transact([&] { result.emplace(action(handle)); });
            touch();
            return std::move(*result);
        }
    }
    bool inTransaction() const { return m_txDepth > 0; }

    // Runs `body` in one read transaction: its statements all see the store as it was
    // at the first of them, whatever another connection commits meanwhile.
    void readSnapshot(const std::function<void()>& body);

    // Announces a change to every listener. A listener that throws is reported
    // on the console and never reaches the writer: what was written stays written.
    void touch();
    qint64 pending();
    void wipe();

    // Writes the write-ahead log into the file and empties it: after a secret
    // was removed, no earlier page holding it stays in the log.
    void checkpoint();

    // Creates a consistent copy of the database at the given path (VACUUM INTO).
    void vacuumInto(const QString& target);

    // Makes what `additions` declares (what is already there is kept; a text index made
    // now indexes every row) and keeps its text indexes in step from now on, with the
    // catalogue's. The product registers its additions when it starts on a store.
    void addToStore(const StoreAdditions& additions);
    // "CREATE INDEX IF NOT EXISTS ix_<name> ON <target>", the name being `target` with
    // every character but a to z and "_" made "_" ("ph_items (barcode)": ix_ph_items__barcode_).
    static QString indexStatement(const QString& target);

    // Brings the search indexes up to date: the catalogue's (drugs_fts) and those a product
    // added (addToStore), trigram indexes of the texts the counter searches. The rows the
    // tables' triggers noted since are removed from them and indexed again as they are
    // now (a row no longer in its table only removed). The pull runs it after writing
    // catalogue entries and at the end of every pull, the store when it opens; the
    // searches never do (they test the noted rows as they are, and must not wait behind
    // a write). Repeating the statements after an interruption gives the same index, so
    // they need no transaction of their own; nothing is announced.
    void syncSearchIndexes();
    // The catalogue's statements, in order (also run by a benchmark's bare connection).
    static const QStringList& drugIndexSyncSql();

    // Internal operations of the migration, public for tests.
    void _migrate();
    void _addMissing(const QString& table, const QList<std::pair<QString, QString>>& columns);
    static QString _type(const QString& column);
    static Row _clean(const QString& table, const Row& row);

signals:
    // One per touch and one per committed transaction.
    void changed();

private:
    explicit LocalDb(const QString& path);
    sqlite3_stmt* prepare(const QString& sql);
    void bindAll(sqlite3_stmt* st, const QVariantList& args, const QString& sql);
    Rows run(const QString& sql, const QVariantList& args, int limit = -1, int* changes = nullptr);
    void execRaw(const QString& sql);
    [[noreturn]] void fail(const QString& what);
    // Throws the DbError of SQLite's last failure on this connection (`rc` its result),
    // after writing its technical text to the log.
    [[noreturn]] void raiseFailure(int rc, const QString& technical);
    // SQLite's commit hook: refuses to commit into a file that is no longer where it was
    // opened (its folder removed or the file replaced), which would lose the write.
    int beforeCommit();
    void begin();
    void commit();
    void rollback();
    // Begins, runs the body, commits; rolls back and rethrows when the body or
    // the commit fails.
    template <class Body>
    void transact(Body&& body)
    {
        begin();
        try {
            body();
            commit();
        } catch (...) {
            rollback();
            throw;
        }
    }

    QString m_path;
    sqlite3* m_db = nullptr;
    bool m_readOnly = false;
    bool m_dropReads = false; // a wipe waits for its commit
    QList<TextIndex> m_textIndexes; // the catalogue's, then those added
    QStringList m_added;            // the names of the additions made
    void makeTextIndex(const TextIndex& x);
    std::function<bool()> m_stop;
    std::unique_ptr<Reader> m_reader;
    std::unique_ptr<Reader> m_copier;
    qint64 m_workspaceId = 0;
    int m_txDepth = 0;
    bool m_moved = false; // the file is no longer at m_path (beforeCommit)
    QHash<QString, sqlite3_stmt*> m_statements;
};

} // namespace desk
