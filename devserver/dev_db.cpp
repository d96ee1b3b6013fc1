/*
 * Runs SQL text with bound values over one SQLite connection and returns results as maps keyed by
 * column name. Everything except argument-free text containing a semicolon passes through one path
 * that prepares, binds, steps until done and collects the rows, even when the caller drops them. A
 * statement that fails becomes a std::runtime_error with SQLite's message, which is what lets a
 * surrounding transaction roll back.
 */
#include "devserver/dev_db.h"

#include <sqlite3.h>
#include <stdexcept>

namespace desk {

namespace {

// Finalizes the statement however rows() is left, including by a throw. Finalizing null is a
// no-op, so a failed prepare needs no special case.
struct Stmt
{
    sqlite3_stmt* s = nullptr;
    ~Stmt() { sqlite3_finalize(s); }
};

void bind(sqlite3* db, sqlite3_stmt* s, const QVariantList& args)
{
    for (int k = 0; k < args.size(); ++k) {
        const QVariant& v = args[k];
        // SQLite numbers parameters from 1, so args[0] goes to parameter 1.
        const int at = k + 1;
        if (!v.isValid() || v.isNull()) {
            sqlite3_bind_null(s, at);
            continue;
        }
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Bool:
            sqlite3_bind_int64(s, at, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            sqlite3_bind_double(s, at, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes; b is gone before the statement is
            // stepped.
            sqlite3_bind_blob(s, at, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray t = v.toString().toUtf8();
            sqlite3_bind_text(s, at, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        }
        }
    }
    (void)db;
}

} // namespace

DevDb::DevDb(const QString& path)
{
    if (sqlite3_open(path.toUtf8().constData(), &m_db) != SQLITE_OK)
        throw std::runtime_error("cannot open database " + path.toStdString());
    // A statement that meets another connection's lock retries for up to 5 seconds before it fails
    // as busy.
    sqlite3_busy_timeout(m_db, 5000);
    exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
}

DevDb::~DevDb()
{
    sqlite3_close(m_db);
}

QList<QVariantMap> DevDb::rows(const QString& sql, const QVariantList& args)
{
    Stmt st;
    const QByteArray q = sql.toUtf8();
    // The null tail pointer means that only the first statement of the text is compiled.
    if (sqlite3_prepare_v2(m_db, q.constData(), int(q.size()), &st.s, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string(sqlite3_errmsg(m_db)) + " in " + q.toStdString());
    bind(m_db, st.s, args);
    QList<QVariantMap> out;
    for (;;) {
        const int rc = sqlite3_step(st.s);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            throw std::runtime_error(std::string(sqlite3_errmsg(m_db)) + " in " + q.toStdString());
        QVariantMap r;
        const int n = sqlite3_column_count(st.s);
        for (int c = 0; c < n; ++c) {
            const QString name = QString::fromUtf8(sqlite3_column_name(st.s, c));
            switch (sqlite3_column_type(st.s, c)) {
            case SQLITE_INTEGER:
                // Columns sharing a name overwrite each other, so a join needs aliases to keep
                // both values.
                r.insert(name, qint64(sqlite3_column_int64(st.s, c)));
                break;
            case SQLITE_FLOAT:
                r.insert(name, sqlite3_column_double(st.s, c));
                break;
            case SQLITE_NULL:
                // The key stays present with an invalid value, so a NULL column differs from an
                // absent one.
                r.insert(name, QVariant());
                break;
            case SQLITE_BLOB:
                r.insert(name, QByteArray(static_cast<const char*>(sqlite3_column_blob(st.s, c)),
                                          sqlite3_column_bytes(st.s, c)));
                break;
            default:
                r.insert(name, QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.s, c)),
                                                 sqlite3_column_bytes(st.s, c)));
            }
        }
        out.append(r);
    }
    return out;
}

void DevDb::exec(const QString& sql, const QVariantList& args)
{
    // sqlite3_exec runs every statement of a script but cannot bind values, hence the check for
    // empty args.
    if (args.isEmpty() && sql.contains(QLatin1Char(';'))) {
        char* err = nullptr;
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
            // The message is copied before its buffer is freed.
            const std::string m = err ? err : "sqlite error";
            sqlite3_free(err);
            throw std::runtime_error(m);
        }
        return;
    }
    rows(sql, args);
}

QVariantMap DevDb::row(const QString& sql, const QVariantList& args)
{
    const auto r = rows(sql, args);
    return r.isEmpty() ? QVariantMap() : r.first();
}

QVariant DevDb::value(const QString& sql, const QVariantList& args)
{
    const auto r = rows(sql, args);
    if (r.isEmpty() || r.first().isEmpty())
        return {};
    // The map is sorted by column name: SELECT b, a yields a, not b. With a single column the
    // order does not matter.
    return r.first().first();
}

qint64 DevDb::lastId() const
{
    // Belongs to the connection, so read it before the next insert.
    return sqlite3_last_insert_rowid(m_db);
}

} // namespace desk
