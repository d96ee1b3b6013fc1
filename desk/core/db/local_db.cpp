#include "desk/core/db/local_db.h"
#include "desk/core/db/json_rows.h"
#include "desk/core/db/reader.h"

#include "desk/core/db/schema.h"
#include "desk/core/text/drug_search.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/ulid.h"

#include <QDir>
#include <algorithm>
#include <vector>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtGlobal>
#include <limits>
#include <sqlite3.h>

namespace desk {

// ---- failures -------------------------------------------------------------

namespace {

// SQLite's own words go to the log; the user reads the sentence of the mapping.
[[noreturn]] void raiseStore(int code, const QString& technical)
{
    // A read stopped on purpose (a newer one took its place) is no failure to report.
    if ((code & 0xff) != SQLITE_INTERRUPT)
        qWarning("The store failed (%d): %s", code, qUtf8Printable(technical));
    throw DbError(code, technical);
}

} // namespace

DbError::DbError(int code, const QString& technical)
    : UserError(userText(code))
    , m_code(code)
    , m_technical(technical)
{
}

DbError::DbError(const std::string& technical)
    : DbError(SQLITE_ERROR, QString::fromStdString(technical))
{
}

QString DbError::userText(int code, bool reading)
{
    if (code == SQLITE_READONLY_DBMOVED)
        return QStringLiteral("لم يعد ملف بيانات البرنامج أو مجلده في مكانه، فلم تُحفظ العملية. "
                              "أعد تشغيل البرنامج، وإن تكرر ذلك فاتصل بالدعم.");
    switch (code & 0xff) {
    case SQLITE_FULL:
        return QStringLiteral("لا توجد مساحة كافية على القرص لحفظ العملية. أفرغ بعض المساحة ثم أعد المحاولة.");
    case SQLITE_READONLY:
    case SQLITE_PERM:
        if (reading)
            break;
        return QStringLiteral("ملف بيانات البرنامج للقراءة فقط، فلم تُحفظ العملية. "
                              "اسمح للبرنامج بالكتابة في مجلد بياناته ثم أعد المحاولة.");
    case SQLITE_CANTOPEN:
        return QStringLiteral("تعذّر فتح ملف بيانات البرنامج: ربما نُقل مجلده أو حُذف أو مُنع البرنامج منه. "
                              "أعد مجلد البيانات إلى مكانه أو امنح البرنامج صلاحية الكتابة فيه، ثم أعد تشغيله.");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("ملف بيانات البرنامج مشغول ببرنامج آخر على هذا الجهاز منذ مدة. "
                              "أغلق البرنامج الذي يستعمله (نسخة احتياطية أو برنامج مزامنة ملفات) ثم أعد المحاولة.");
    case SQLITE_IOERR:
        return QStringLiteral("تعذّرت القراءة من القرص أو الكتابة عليه. "
                              "تأكد من سلامة القرص ثم أعد المحاولة، وإن تكرر ذلك فاتصل بالدعم.");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("ملف بيانات البرنامج تالف. توقّف عن العمل عليه واتصل بالدعم لاسترجاع آخر نسخة احتياطية.");
    case SQLITE_NOMEM:
        return QStringLiteral("لا تكفي ذاكرة الجهاز لإتمام العملية. أغلق بعض البرامج ثم أعد المحاولة.");
    case SQLITE_INTERRUPT:
        return QStringLiteral("أُلغيت العملية قبل أن تنتهي. أعد المحاولة.");
    default:
        break;
    }
    // Anything else is a fault of the program (a statement, a constraint).
    if (reading)
        return QStringLiteral("تعذّرت قراءة البيانات من قاعدة بيانات الجهاز. أعد المحاولة بعد قليل.");
    return QStringLiteral("تعذّر تنفيذ العملية على قاعدة بيانات الجهاز، فلم يُحفظ شيء منها. "
                          "أعد المحاولة، وإن تكرر ذلك فاتصل بالدعم.");
}

void LocalDb::raiseFailure(int rc, const QString& technical)
{
    int code = m_db ? sqlite3_extended_errcode(m_db) : rc;
    if (code == SQLITE_OK)
        code = rc;
    // A commit refused because the file is gone from its folder.
    if (m_moved && (code == SQLITE_CONSTRAINT_COMMITHOOK || (code & 0xff) == SQLITE_READONLY)) {
        raiseStore(SQLITE_READONLY_DBMOVED,
                   technical + QStringLiteral(" (the file is no longer at %1: commit refused)").arg(m_path));
    }
    raiseStore(code, technical);
}

int LocalDb::beforeCommit()
{
    int moved = 0;
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved) {
        m_moved = true;
        return 1; // the commit becomes a rollback
    }
    return 0;
}

// ---- Tx -------------------------------------------------------------------

QString Tx::insert(const QString& table, const Row& row) { return m_db.insert(table, row, this); }
void Tx::update(const QString& table, const QString& id, const Row& values) { m_db.update(table, id, values, this); }
Rows Tx::q(const QString& sql, const QVariantList& args) { return m_db.q(sql, args); }
std::optional<Row> Tx::one(const QString& sql, const QVariantList& args) { return m_db.one(sql, args); }
double Tx::scalar(const QString& sql, const QVariantList& args) { return m_db.scalar(sql, args); }
int Tx::exec(const QString& sql, const QVariantList& args) { return m_db.exec(sql, args); }
std::optional<Row> Tx::find(const QString& table, const QString& id) { return m_db.find(table, id); }

// ---- opening --------------------------------------------------------------

LocalDb::LocalDb(const QString& path)
    : m_path(path)
{
}

LocalDb::~LocalDb()
{
    // The worker's reads end first: none outlives the store it reads.
    if (m_reader)
        m_reader->close();
    m_reader.reset();
    if (m_copier)
        m_copier->close();
    m_copier.reset();
    for (auto* st : std::as_const(m_statements))
        sqlite3_finalize(st);
    m_statements.clear();
    if (m_db)
        sqlite3_close_v2(m_db);
}

QString LocalDb::folder() const { return QFileInfo(m_path).absolutePath(); }

std::unique_ptr<LocalDb> LocalDb::open(const QString& folder)
{
    if (!QDir().mkpath(folder))
        raiseStore(SQLITE_CANTOPEN, QStringLiteral("cannot create the data folder ") + folder);
    const QString path = QDir(folder).filePath(QString::fromLatin1(kFileName));
    std::unique_ptr<LocalDb> db(new LocalDb(path));
    const QByteArray file = QFile::encodeName(path);
    if (const int rc = sqlite3_open_v2(file.constData(), &db->m_db,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
        rc != SQLITE_OK) {
        const QString msg = db->m_db ? QString::fromUtf8(sqlite3_errmsg(db->m_db)) : QStringLiteral("out of memory");
        db->raiseFailure(rc, QStringLiteral("cannot open ") + path + QStringLiteral(": ") + msg);
    }
    sqlite3_busy_timeout(db->m_db, 5000);
    sqlite3_commit_hook(db->m_db, [](void* self) { return static_cast<LocalDb*>(self)->beforeCommit(); }, db.get());
    // Deleted content is overwritten, not left readable in free pages of the file
    // (a secret moved out of an old entry, a forgotten password hash).
    db->execRaw(QStringLiteral("PRAGMA secure_delete=ON"));
    db->q(QStringLiteral("PRAGMA journal_mode=WAL"));
    db->execRaw(QStringLiteral("PRAGMA synchronous=NORMAL"));
    if (db->scalar(QStringLiteral("PRAGMA user_version")) == 0)
        db->execRaw(QStringLiteral("PRAGMA user_version=1"));
    db->_migrate();
    return db;
}

std::unique_ptr<LocalDb> LocalDb::openForReading(const QString& path, std::function<bool()> stop)
{
    std::unique_ptr<LocalDb> db(new LocalDb(path));
    db->m_readOnly = true;
    db->m_stop = std::move(stop);
    const QByteArray file = QFile::encodeName(path);
    if (const int rc = sqlite3_open_v2(file.constData(), &db->m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
        rc != SQLITE_OK) {
        const QString msg = db->m_db ? QString::fromUtf8(sqlite3_errmsg(db->m_db)) : QStringLiteral("out of memory");
        db->raiseFailure(rc, QStringLiteral("cannot open ") + path + QStringLiteral(" for reading: ") + msg);
    }
    sqlite3_busy_timeout(db->m_db, 5000);
    if (db->m_stop)
        sqlite3_progress_handler(
            db->m_db, 500, [](void* self) -> int { return static_cast<LocalDb*>(self)->m_stop() ? 1 : 0; }, db.get());
    return db;
}

Reader& LocalDb::reader()
{
    if (m_readOnly)
        throw DbError("a read-only connection has no reader of its own");
    if (!m_reader)
        m_reader = std::make_unique<Reader>(m_path);
    return *m_reader;
}

void LocalDb::endReads()
{
    if (m_reader)
        m_reader->end();
    if (m_copier)
        m_copier->end();
}

Reader& LocalDb::copier()
{
    if (m_readOnly)
        throw DbError("a read-only connection has no worker of its own");
    if (!m_copier)
        m_copier = std::make_unique<Reader>(m_path, QStringLiteral("velmora-copies"));
    return *m_copier;
}

// ---- statements -----------------------------------------------------------

void LocalDb::fail(const QString& what)
{
    raiseFailure(SQLITE_ERROR, what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(m_db)));
}

sqlite3_stmt* LocalDb::prepare(const QString& sql)
{
    if (auto it = m_statements.find(sql); it != m_statements.end()) {
        sqlite3_reset(it.value());
        sqlite3_clear_bindings(it.value());
        return it.value();
    }
    sqlite3_stmt* st = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v3(m_db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr)
        != SQLITE_OK)
        fail(QStringLiteral("prepare failed for \"%1\"").arg(sql));
    // Statements are few and repeat; a bounded cache keeps memory flat.
    if (m_statements.size() > 400) {
        for (auto* old : std::as_const(m_statements))
            sqlite3_finalize(old);
        m_statements.clear();
    }
    m_statements.insert(sql, st);
    return st;
}

LocalDb::Value LocalDb::valueOf(const QVariant& v)
{
    Value out;
    if (!v.isValid() || v.isNull())
        return out;
    switch (v.typeId()) {
    case QMetaType::Bool:
        out.kind = Value::Kind::integer;
        out.integer = v.toBool() ? 1 : 0;
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
        out.kind = Value::Kind::integer;
        out.integer = v.toLongLong();
        break;
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
        out.kind = Value::Kind::real;
        out.real = v.toDouble();
        break;
    case QMetaType::QByteArray:
        out.kind = Value::Kind::blob;
        out.bytes = v.toByteArray();
        break;
    default:
        out.kind = Value::Kind::text;
        out.bytes = v.toString().toUtf8();
    }
    return out;
}

namespace {

// Binds the value at `pos` (from 1); the bytes are copied by SQLite unless `keep`.
int bindValue(sqlite3_stmt* st, int pos, const LocalDb::Value& v, bool keep)
{
    switch (v.kind) {
    case LocalDb::Value::Kind::null:
        return sqlite3_bind_null(st, pos);
    case LocalDb::Value::Kind::integer:
        return sqlite3_bind_int64(st, pos, v.integer);
    case LocalDb::Value::Kind::real:
        return sqlite3_bind_double(st, pos, v.real);
    case LocalDb::Value::Kind::blob:
        return sqlite3_bind_blob64(st, pos, v.bytes.constData(), sqlite3_uint64(v.bytes.size()),
            keep ? SQLITE_STATIC : SQLITE_TRANSIENT);
    case LocalDb::Value::Kind::text:
        return sqlite3_bind_text64(st, pos, v.bytes.constData(), sqlite3_uint64(v.bytes.size()),
            keep ? SQLITE_STATIC : SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    return SQLITE_MISUSE;
}

} // namespace

void LocalDb::bindAll(sqlite3_stmt* st, const QVariantList& args, const QString& sql)
{
    const int count = sqlite3_bind_parameter_count(st);
    if (count != args.size())
        throw DbError(QStringLiteral("%1 arguments for %2 parameters in \"%3\"")
                          .arg(args.size())
                          .arg(count)
                          .arg(sql)
                          .toStdString());
    for (int k = 0; k < args.size(); ++k) {
        if (bindValue(st, k + 1, valueOf(args[k]), false) != SQLITE_OK)
            fail(QStringLiteral("bind failed"));
    }
}

int LocalDb::execValues(const QString& sql, const std::vector<Value>& values)
{
    sqlite3_stmt* st = prepare(sql);
    const int count = sqlite3_bind_parameter_count(st);
    if (count != int(values.size()))
        throw DbError(QStringLiteral("%1 arguments for %2 parameters in \"%3\"")
                          .arg(values.size())
                          .arg(count)
                          .arg(sql)
                          .toStdString());
    // The values outlive the step: SQLite reads their bytes in place. The bindings are
    // cleared with the reset below, so that no pointer into them stays behind.
    for (int k = 0; k < count; ++k) {
        if (bindValue(st, k + 1, values[size_t(k)], true) != SQLITE_OK)
            fail(QStringLiteral("bind failed"));
    }
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) {
        const QString msg = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        raiseFailure(rc, QStringLiteral("%1 in \"%2\"").arg(msg, sql));
    }
    const int changes = sqlite3_changes(m_db);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return changes;
}

Rows LocalDb::run(const QString& sql, const QVariantList& args, int limit, int* changes)
{
    sqlite3_stmt* st = prepare(sql);
    bindAll(st, args, sql);
    Rows rows;
    const int columns = sqlite3_column_count(st);
    QStringList names;
    names.reserve(columns);
    for (int c = 0; c < columns; ++c)
        names << QString::fromUtf8(sqlite3_column_name(st, c));
    // Columns in key order, each name once (a later column of the same name wins, as
    // before): every row is then built by appending at the end of its map, without a
    // search per value. Lists of many wide rows (a busy day's sales) spend most of their
    // time here.
    std::vector<int> order(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c)
        order[size_t(c)] = c;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return names[a] < names[b]; });
    std::vector<int> keyed;
    keyed.reserve(order.size());
    for (size_t k = 0; k < order.size(); ++k)
        if (k + 1 == order.size() || names[order[k]] != names[order[k + 1]])
            keyed.push_back(order[k]);
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            const QString msg = QString::fromUtf8(sqlite3_errmsg(m_db));
            sqlite3_reset(st);
            raiseFailure(rc, QStringLiteral("%1 in \"%2\"").arg(msg, sql));
        }
        if (limit >= 0 && rows.size() >= limit)
            continue;
        Row row;
        for (const int c : keyed) {
            QVariant value;
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
                value = QVariant(qint64(sqlite3_column_int64(st, c)));
                break;
            case SQLITE_FLOAT:
                value = QVariant(sqlite3_column_double(st, c));
                break;
            case SQLITE_TEXT:
                value = QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                    sqlite3_column_bytes(st, c)));
                break;
            case SQLITE_BLOB:
                value = QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(st, c)), sqlite3_column_bytes(st, c)));
                break;
            default:
                break;
            }
            row.insert(row.cend(), names[c], value);
        }
        rows.append(row);
    }
    if (changes)
        *changes = sqlite3_changes(m_db);
    sqlite3_reset(st);
    return rows;
}

void LocalDb::execRaw(const QString& sql)
{
    char* err = nullptr;
    if (const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err); rc != SQLITE_OK) {
        const QString msg = err ? QString::fromUtf8(err) : QStringLiteral("error");
        sqlite3_free(err);
        raiseFailure(rc, QStringLiteral("%1 in \"%2\"").arg(msg, sql));
    }
}

// ---- key-value --------------------------------------------------------------

QVariant LocalDb::get(const QString& key)
{
    const Rows rows = run(QStringLiteral("SELECT v FROM kv WHERE k = ?"), { key }, 1);
    if (rows.isEmpty())
        return {};
    const QVariant v = rows.first().value(QStringLiteral("v"));
    return v.isNull() ? QVariant() : QVariant(s(v));
}

void LocalDb::put(const QString& key, const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        run(QStringLiteral("DELETE FROM kv WHERE k = ?"), { key });
    else
        run(QStringLiteral("INSERT OR REPLACE INTO kv (k, v) VALUES (?, ?)"), { key, s(value) });
}

std::optional<QVariantMap> LocalDb::getJson(const QString& key)
{
    const QVariant v = get(key);
    if (v.isNull())
        return std::nullopt;
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(v.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        // A damaged entry (a cut write of an old build, a file copied around, an
        // edit by hand) counts as absent: no setting may keep the program from
        // starting or a screen from opening. Its owner writes it anew.
        qWarning("The setting %s is not a JSON object; it counts as absent.", qUtf8Printable(key));
        return std::nullopt;
    }
    return doc.object().toVariantMap();
}

void LocalDb::putJson(const QString& key, const std::optional<QVariantMap>& value)
{
    if (!value) {
        put(key, QVariant());
        return;
    }
    put(key, QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(*value)).toJson(QJsonDocument::Compact)));
}

// ---- rows -------------------------------------------------------------------

namespace {

// The columns of a table as a set, made once per table.
const QSet<QString>& columnSet(const QString& table)
{
    thread_local QHash<QString, QSet<QString>> sets;
    auto it = sets.find(table);
    if (it == sets.end()) {
        const QStringList columns = Schema::columnsOf(table);
        it = sets.insert(table, QSet<QString>(columns.begin(), columns.end()));
    }
    return it.value();
}

// nowUtc() for the stamps of rows: the same text for every row written in one second
// (formatting an instant is most of a small row's own cost; a sale writes a dozen rows).
QString stampNow()
{
    thread_local qint64 second = std::numeric_limits<qint64>::min();
    thread_local QString text;
    const QDateTime now = Clock::now();
    const qint64 s = now.toSecsSinceEpoch();
    if (s != second || text.isEmpty()) {
        text = toUtcText(now);
        second = s;
    }
    return text;
}

} // namespace

Row LocalDb::_clean(const QString& table, const Row& row)
{
    const QStringList columns = Schema::columnsOf(table);
    Row out;
    for (auto it = row.begin(); it != row.end(); ++it)
        if (columns.contains(it.key()))
            out.insert(it.key(), it.value());
    return out;
}

namespace {

// A row as insert writes it: its id, its columns (in key order) and their values.
struct Written
{
    QString id;
    QString names;
    QVariantList args;
};

Written writtenRow(const QString& table, const Row& row, bool lineTable, qint64 workspaceId)
{
    Written out;
    const QString given = s(row.value(QStringLiteral("id")));
    out.id = given.isEmpty() ? Ulid::next() : given;
    // What the writer sets, in key order: the id, and for a schema table the dirty mark,
    // the creation stamp (unless given), the update stamp and the workspace.
    struct Set
    {
        QLatin1String key;
        QVariant value;
        bool unlessGiven = false;
    };
    std::vector<Set> sets;
    if (lineTable) {
        sets.push_back({ QLatin1String("id"), out.id });
    } else {
        const QString now = stampNow();
        sets.push_back({ QLatin1String("_dirty"), 1 });
        sets.push_back({ QLatin1String("created_at"), now, true });
        sets.push_back({ QLatin1String("id"), out.id });
        sets.push_back({ QLatin1String("updated_at"), now });
        sets.push_back({ QLatin1String("workspace_id"), workspaceId });
    }
    // The row's own columns and those set, in key order (as a map of both would hold them),
    // keys that are not the table's columns left out (as _clean does).
    const QSet<QString>& columns = columnSet(table);
    out.names.reserve(16 * (row.size() + qsizetype(sets.size())));
    out.args.reserve(row.size() + qsizetype(sets.size()));
    const auto put = [&](const QString& key, const QVariant& value) {
        if (!columns.contains(key) && !(key == QLatin1String("_dirty") && !lineTable))
            return;
        if (!out.args.isEmpty())
            out.names += QStringLiteral(", ");
        out.names += key;
        out.args << value;
    };
    auto it = row.cbegin();
    size_t k = 0;
    while (it != row.cend() || k < sets.size()) {
        const int order = k == sets.size() ? 1 : it == row.cend() ? -1 : QString::compare(sets[k].key, it.key());
        if (order < 0) {
            put(sets[k].key, sets[k].value);
            ++k;
        } else if (order == 0) {
            put(it.key(), sets[k].unlessGiven && !s(it.value()).isEmpty() ? it.value() : sets[k].value);
            ++k;
            ++it;
        } else {
            put(it.key(), it.value());
            ++it;
        }
    }
    return out;
}

} // namespace

QString LocalDb::insert(const QString& table, const Row& row, Tx* tx)
{
    const bool lineTable = Schema::isLineTable(table);
    if (!lineTable && !Schema::table(table))
        throw DbError(("unknown table " + table).toStdString());
    const Written w = writtenRow(table, row, lineTable, m_workspaceId);
    QStringList marks(w.args.size(), QStringLiteral("?"));
    run(QStringLiteral("INSERT OR REPLACE INTO ") + table + QStringLiteral(" (") + w.names + QStringLiteral(") VALUES (")
            + marks.join(QStringLiteral(", ")) + QLatin1Char(')'),
        w.args);
    if (!tx)
        touch();
    return w.id;
}

void LocalDb::update(const QString& table, const QString& id, const Row& values, Tx* tx)
{
    if (!Schema::table(table) || Schema::isLineTable(table))
        throw DbError(("update of a table that is not a schema table: " + table).toStdString());
    Row copy = values;
    copy.insert(QStringLiteral("updated_at"), stampNow());
    copy = _clean(table, copy);
    copy.remove(QStringLiteral("id"));
    copy.insert(QStringLiteral("_dirty"), 1);
    QStringList sets;
    QVariantList args;
    for (auto it = copy.begin(); it != copy.end(); ++it) {
        sets << it.key() + QStringLiteral(" = ?");
        args << it.value();
    }
    args << id;
    run(QStringLiteral("UPDATE %1 SET %2 WHERE id = ?").arg(table, sets.join(QStringLiteral(", "))), args);
    if (!tx)
        touch();
}

std::optional<Row> LocalDb::find(const QString& table, const QString& id)
{
    if (id.isEmpty())
        return std::nullopt;
    if (!Schema::table(table) && !Schema::isLineTable(table))
        throw DbError(("unknown table " + table).toStdString());
    return one(QStringLiteral("SELECT * FROM %1 WHERE id = ?").arg(table), { id });
}

std::optional<Row> LocalDb::one(const QString& sql, const QVariantList& args)
{
    const Rows rows = run(sql, args, 1);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

Rows LocalDb::q(const QString& sql, const QVariantList& args) { return run(sql, args); }

QList<LocalDb::JsonRow> LocalDb::jsonRows(const QString& sql, const QVariantList& args, const QString& skip, bool withJson)
{
    sqlite3_stmt* st = prepare(sql);
    bindAll(st, args, sql);
    const int columns = sqlite3_column_count(st);
    QStringList names;
    for (int c = 0; c < columns; ++c)
        names << QString::fromUtf8(sqlite3_column_name(st, c));
    // The JSON object's keys in key order, as QJsonObject keeps them (a later column of
    // the same name wins, as in a row's map).
    std::vector<int> order(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c)
        order[size_t(c)] = c;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return names[a] < names[b]; });
    std::vector<int> keyed;
    std::vector<QByteArray> keys;
    for (size_t k = 0; k < order.size(); ++k)
        if ((k + 1 == order.size() || names[order[k]] != names[order[k + 1]]) && names[order[k]] != skip) {
            keyed.push_back(order[k]);
            QByteArray key;
            json::appendString(key, names[order[k]]);
            key += ':';
            keys.push_back(key);
        }
    const int idColumn = int(names.lastIndexOf(QStringLiteral("id")));

    QList<JsonRow> out;
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            const QString msg = QString::fromUtf8(sqlite3_errmsg(m_db));
            sqlite3_reset(st);
            raiseFailure(rc, QStringLiteral("%1 in \"%2\"").arg(msg, sql));
        }
        JsonRow row;
        // Every column exactly: its type, then its value's bytes.
        for (int c = 0; c < columns; ++c) {
            const int type = sqlite3_column_type(st, c);
            row.stored += char(type);
            if (type == SQLITE_INTEGER) {
                const sqlite3_int64 v = sqlite3_column_int64(st, c);
                row.stored.append(reinterpret_cast<const char*>(&v), sizeof v);
            } else if (type == SQLITE_FLOAT) {
                const double v = sqlite3_column_double(st, c);
                row.stored.append(reinterpret_cast<const char*>(&v), sizeof v);
            } else if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
                const void* data = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(st, c)) : sqlite3_column_blob(st, c);
                const int size = sqlite3_column_bytes(st, c);
                row.stored.append(reinterpret_cast<const char*>(&size), sizeof size);
                row.stored.append(static_cast<const char*>(data), size);
            }
        }
        if (withJson) {
            row.json.reserve(row.stored.size() + 16 * qsizetype(keyed.size()));
            row.json += '{';
            bool first = true;
            for (size_t k = 0; k < keyed.size(); ++k) {
                const int c = keyed[k];
                const int type = sqlite3_column_type(st, c);
                if (type == SQLITE_NULL)
                    continue;
                if (!first)
                    row.json += ',';
                first = false;
                row.json += keys[k];
                switch (type) {
                case SQLITE_INTEGER:
                    row.json += QByteArray::number(qint64(sqlite3_column_int64(st, c)));
                    break;
                case SQLITE_FLOAT:
                    json::appendValue(row.json, QVariant(sqlite3_column_double(st, c)));
                    break;
                case SQLITE_TEXT:
                    json::appendString(row.json, QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                                     sqlite3_column_bytes(st, c)));
                    break;
                default:
                    json::appendValue(row.json, QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(st, c)),
                                                              sqlite3_column_bytes(st, c))));
                }
            }
            row.json += '}';
        }
        // Last: reading a number as text converts the value in place.
        if (idColumn >= 0 && sqlite3_column_type(st, idColumn) != SQLITE_NULL)
            row.id = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, idColumn)),
                sqlite3_column_bytes(st, idColumn));
        out.append(std::move(row));
    }
    sqlite3_reset(st);
    return out;
}

double LocalDb::scalar(const QString& sql, const QVariantList& args)
{
    sqlite3_stmt* st = prepare(sql);
    bindAll(st, args, sql);
    const int rc = sqlite3_step(st);
    double value = 0;
    if (rc == SQLITE_ROW) {
        if (sqlite3_column_count(st) > 0) {
            switch (sqlite3_column_type(st, 0)) {
            case SQLITE_INTEGER:
                value = double(sqlite3_column_int64(st, 0));
                break;
            case SQLITE_FLOAT:
                value = sqlite3_column_double(st, 0);
                break;
            case SQLITE_TEXT:
                value = n(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
                break;
            default:
                value = 0;
            }
        }
    } else if (rc != SQLITE_DONE) {
        const QString msg = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_reset(st);
        raiseFailure(rc, QStringLiteral("%1 in \"%2\"").arg(msg, sql));
    }
    sqlite3_reset(st);
    return value;
}

int LocalDb::exec(const QString& sql, const QVariantList& args)
{
    int changes = 0;
    run(sql, args, 0, &changes);
    return changes;
}

// ---- transactions and announcements ------------------------------------------

// (Prepared once, as every statement: parsing them again was a tenth of a small write.)
void LocalDb::begin()
{
    exec(QStringLiteral("BEGIN IMMEDIATE"));
    ++m_txDepth;
}

void LocalDb::commit()
{
    exec(QStringLiteral("COMMIT"));
    --m_txDepth;
    if (m_dropReads && m_txDepth == 0) {
        m_dropReads = false;
        if (m_reader)
            m_reader->dropAll();
        if (m_copier)
            m_copier->dropAll();
    }
}

void LocalDb::rollback()
{
    --m_txDepth;
    if (m_txDepth == 0)
        m_dropReads = false;
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void LocalDb::readSnapshot(const std::function<void()>& body)
{
    if (m_txDepth > 0) {
        body();
        return;
    }
    // A read left open by an earlier failure would pin an old state for good.
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    execRaw(QStringLiteral("BEGIN"));
    try {
        body();
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        fail(QStringLiteral("end of a read"));
    }
}

void LocalDb::touch()
{
    // The change is stored by now: a failing listener must not look like a failed write
    // to the writer (a cashier who sees a sale "fail" sells it again).
    try {
        emit changed();
    } catch (const std::exception& e) {
        qWarning("A listener of database changes failed: %s", e.what());
    } catch (...) {
        qWarning("A listener of database changes failed.");
    }
}

qint64 LocalDb::pending()
{
    qint64 total = 0;
    for (const auto& t : Schema::forKind(kind()))
        total += qint64(scalar(QStringLiteral("SELECT COUNT(*) c FROM %1 WHERE _dirty > 0").arg(t.name)));
    total += qint64(scalar(QStringLiteral("SELECT COUNT(*) c FROM _deletions")));
    return total;
}

namespace {

// The catalogue: its search text between a start and an end mark, the key after a
// blank, the barcode before the end mark.
const TextIndex& catalogueIndex()
{
    static const TextIndex x { QStringLiteral("drugs"), QStringLiteral("search, skey, barcode"),
                               QStringLiteral("char(1) || d.search || char(2), ' ' || d.skey, d.barcode || char(2)"),
                               { QStringLiteral("search"), QStringLiteral("skey"), QStringLiteral("barcode") } };
    return x;
}

QString ftsOf(const TextIndex& x) { return x.table + QStringLiteral("_fts"); }
QString pendingOf(const TextIndex& x) { return x.table + QStringLiteral("_fts_pending"); }

// Indexes the rows of `table` the FROM clause `from` gives as `d`.
QString indexRows(const TextIndex& x, const QString& from)
{
    return QStringLiteral("INSERT INTO %1 (rowid, %2) SELECT d.rowid, %3 FROM %4").arg(ftsOf(x), x.columns, x.texts, from);
}

QStringList syncSql(const TextIndex& x)
{
    const QString fts = ftsOf(x);
    const QString pending = pendingOf(x);
    return { QStringLiteral("DELETE FROM %1 WHERE rowid IN (SELECT r FROM %2)").arg(fts, pending),
             indexRows(x, QStringLiteral("%1 p JOIN %2 d ON d.rowid = p.r").arg(pending, x.table)),
             QStringLiteral("DELETE FROM %1").arg(pending) };
}
} // namespace

void LocalDb::wipe()
{
    // Reads under way or begun before the erasure is committed answer with what it
    // erases: they are dropped when it is committed (see commit).
    m_dropReads = true;
    tx([this](Tx&) {
        for (const auto& t : Schema::forKind(kind())) {
            for (const auto& [line, fk] : t.children)
                execRaw(QStringLiteral("DELETE FROM %1").arg(line));
            execRaw(QStringLiteral("DELETE FROM %1").arg(t.name));
        }
        execRaw(QStringLiteral("DELETE FROM _deletions"));
        execRaw(QStringLiteral("DELETE FROM drugs"));
        execRaw(QStringLiteral("DELETE FROM kv"));
        // The search indexes' copies of the texts go with their rows.
        for (const TextIndex& x : std::as_const(m_textIndexes)) {
            execRaw(QStringLiteral("DELETE FROM %1").arg(ftsOf(x)));
            execRaw(QStringLiteral("DELETE FROM %1").arg(pendingOf(x)));
        }
    });
}

void LocalDb::checkpoint()
{
    // TRUNCATE copies every frame into the file and empties the log, so no old
    // version of a page stays behind in it.
    q(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}


const QStringList& LocalDb::drugIndexSyncSql()
{
    static const QStringList sql = syncSql(catalogueIndex());
    return sql;
}

void LocalDb::syncSearchIndexes()
{
    for (const TextIndex& x : std::as_const(m_textIndexes)) {
        if (scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1)").arg(pendingOf(x))) == 0)
            continue;
        for (const QString& sql : syncSql(x))
            exec(sql);
    }
}

void LocalDb::vacuumInto(const QString& target)
{
    // The target is bound as a parameter, so any character in the path is safe.
    run(QStringLiteral("VACUUM INTO ?"), { target });
}

// ---- migration ---------------------------------------------------------------

QString LocalDb::_type(const QString& column)
{
    if (column == QLatin1String("id"))
        return QStringLiteral("TEXT PRIMARY KEY");
    return Schema::numericColumns().contains(column) ? QStringLiteral("NUMERIC") : QStringLiteral("TEXT");
}

void LocalDb::_addMissing(const QString& table, const QList<std::pair<QString, QString>>& columns)
{
    QSet<QString> have;
    for (const Row& r : q(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        have.insert(s(r.value(QStringLiteral("name"))));
    for (const auto& [name, type] : columns) {
        if (have.contains(name))
            continue;
        // SQLite cannot add a PRIMARY KEY column; an old table always has its id.
        const QString declared = type.contains(QLatin1String("PRIMARY KEY")) ? QStringLiteral("TEXT") : type;
        execRaw(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, name, declared));
        have.insert(name);
    }
}

void LocalDb::_migrate()
{
    execRaw(QStringLiteral("CREATE TABLE IF NOT EXISTS kv (k TEXT PRIMARY KEY, v TEXT)"));
    execRaw(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS _deletions (table_name TEXT, row_id TEXT, PRIMARY KEY (table_name, row_id))"));
    execRaw(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS drugs (id TEXT PRIMARY KEY, name TEXT, generic_name TEXT, strength TEXT, form TEXT, "
        "form_label TEXT, manufacturer TEXT, barcode TEXT, pack_units NUMERIC, strip_units NUMERIC, price NUMERIC, "
        "rx_only NUMERIC, search TEXT, skey TEXT)"));
    _addMissing(QStringLiteral("drugs"), { { QStringLiteral("skey"), QStringLiteral("TEXT") } });

    auto typed = [](const QStringList& columns) {
        QList<std::pair<QString, QString>> out;
        for (const auto& c : columns)
            out.append({ c, _type(c) });
        return out;
    };
    auto definitions = [](const QList<std::pair<QString, QString>>& columns) {
        QStringList out;
        for (const auto& [c, t] : columns)
            out << c + QLatin1Char(' ') + t;
        return out.join(QStringLiteral(", "));
    };

    for (const auto& t : Schema::forKind(kind())) {
        const auto columns = typed(t.columns);
        execRaw(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2, _dirty INTEGER NOT NULL DEFAULT 0)")
                    .arg(t.name, definitions(columns)));
        _addMissing(t.name, columns);
        _addMissing(t.name, { { QStringLiteral("_dirty"), QStringLiteral("INTEGER NOT NULL DEFAULT 0") } });
        execRaw(QStringLiteral("CREATE INDEX IF NOT EXISTS %1_dirty ON %1 (_dirty)").arg(t.name));
        for (const auto& [line, fk] : t.children) {
            const auto lineColumns = typed(Schema::columnsOf(line));
            execRaw(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(line, definitions(lineColumns)));
            _addMissing(line, lineColumns);
            execRaw(QStringLiteral("CREATE INDEX IF NOT EXISTS %1_fk ON %1 (%2)").arg(line, fk));
        }
    }

    // The catalogue rows still without search key, found without reading the whole
    // catalogue at every start (the index holds only those rows, usually none).
    execRaw(QStringLiteral("CREATE INDEX IF NOT EXISTS ix_drugs_skey_missing ON drugs (id) WHERE skey IS NULL"));
    const Rows missing
        = q(QStringLiteral("SELECT id, name, generic_name FROM drugs WHERE skey IS NULL LIMIT 40000"));
    if (!missing.isEmpty()) {
        tx([&](Tx& t) {
            for (const Row& r : missing) {
                const QString key = (DrugSearch::skeleton(s(r.value(QStringLiteral("name")))) + QLatin1Char(' ')
                    + DrugSearch::skeleton(s(r.value(QStringLiteral("generic_name")))))
                                        .trimmed();
                t.exec(QStringLiteral("UPDATE drugs SET skey = ? WHERE id = ?"), { key, r.value(QStringLiteral("id")) });
            }
        });
    }

    // The catalogue's substring index (the counter's catalogue search): FTS5 trigrams of
    // the search text between marks (char(1) before: "begins with" is then a substring
    // too; char(2) after: every place of two characters then begins a trigram, which a
    // search of two letters finds through the index's terms), the key after one blank
    // (a key's word start too) and the barcode before the end mark, in a table with its
    // own copy of the texts, so that a delete by rowid always removes exactly what was
    // indexed. The search tests its own condition on the rows the index gives, so the
    // index must hold at least every row. FTS5 writes its pending terms to disk at the
    // start of every statement that may roll back, so a trigger writing it for each
    // catalogue row costs a hundred times the row's own write: the triggers only note the
    // rowids written (any connection, any statement; noting too many is harmless), the
    // search tests the noted rows as they are beside the index's answer, and the writers
    // bring the index up to date in a few statements (syncSearchIndexes: the pull after writing
    // catalogue entries, and the store here when it opens). The row a REPLACE removes is
    // noted before the insert (its delete trigger would fire only with recursive triggers,
    // which would make every catalogue write keep a statement journal). An existing
    // catalogue is indexed here, once; an index from before the end mark is made again.
    // A product's own text indexes (the pharmacy's items') are made the same way when it
    // adds them (addToStore), a row noted only when a text it is searched by changes.
    m_textIndexes = { catalogueIndex() };
    makeTextIndex(catalogueIndex());
    // Rows written since otherwise than by the pull (noted by the triggers).
    syncSearchIndexes();

    // The indexes of the server's tables that the framework's own reads need, and the
    // catalogue's. A product declares those of its own queries (addToStore).
    static const char* const fixed[] = { "ph_items (barcode)", "ph_items (name)", "ph_batches (item_id)",
        "ph_sales (sold_at)", "ph_sales (customer_id)",
        // Stock from the ledger reads only the index: a best seller has tens of thousands
        // of movements.
        "ph_movements (item_id, batch_id, qty_units)",
        "ph_payments (customer_id)", "ph_payments (supplier_id)", "ph_purchases (supplier_id)", "ph_expenses (spent_on)",
        // The counter's catalogue search: drugs in name order.
        "drugs (name)" };
    for (const char* target : fixed)
        execRaw(indexStatement(QString::fromLatin1(target)));
}

void LocalDb::makeTextIndex(const TextIndex& x)
{
    // The index's terms, for searches of two letters (this connection's own, not stored).
    const auto makeTerms = [&] {
        execRaw(QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS temp.%1_terms USING fts5vocab(main, %1, row)").arg(ftsOf(x)));
    };
    const QString& table = x.table;
    const QString fts = ftsOf(x);
    const QString pending = pendingOf(x);
    const bool indexed = scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = ?"), { fts }) != 0;
    // The catalogue's index from before the end marks.
    const bool unmarked = indexed && table == QLatin1String("drugs")
        && scalar(QStringLiteral("SELECT substr(COALESCE(search, barcode), -1) <> char(2) FROM drugs_fts "
                                 "WHERE COALESCE(search, barcode) IS NOT NULL LIMIT 1"))
            != 0;
    if (indexed && !unmarked)
        return makeTerms();
    QStringList changed;
    for (const QString& c : x.watched)
        changed << QStringLiteral("old.%1 IS NOT new.%1").arg(c);
    // In a transaction of its own, announced by nobody: an index is not a change of the
    // rows (nested in a running one, it joins it).
    const auto made = [&] {
        if (unmarked)
            execRaw(QStringLiteral("DROP TABLE %1").arg(fts));
        execRaw(QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(%2, tokenize='trigram')")
                    .arg(fts, x.columns));
        execRaw(indexRows(x, table + QStringLiteral(" d")));
        execRaw(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (r INTEGER PRIMARY KEY)").arg(pending));
        execRaw(QStringLiteral("DELETE FROM %1").arg(pending));
        execRaw(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_replace BEFORE INSERT ON %2 BEGIN "
                               "INSERT OR IGNORE INTO %3 (r) SELECT rowid FROM %2 WHERE id = new.id; END")
                    .arg(fts, table, pending));
        execRaw(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_insert AFTER INSERT ON %2 BEGIN "
                               "INSERT OR IGNORE INTO %3 (r) VALUES (new.rowid); END")
                    .arg(fts, table, pending));
        execRaw(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_delete AFTER DELETE ON %2 BEGIN "
                               "INSERT OR IGNORE INTO %3 (r) VALUES (old.rowid); END")
                    .arg(fts, table, pending));
        execRaw(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_update AFTER UPDATE ON %2 WHEN old.rowid <> new.rowid "
                               "OR %4 BEGIN INSERT OR IGNORE INTO %3 (r) VALUES (old.rowid); "
                               "INSERT OR IGNORE INTO %3 (r) VALUES (new.rowid); END")
                    .arg(fts, table, pending, changed.join(QStringLiteral(" OR "))));
    };
    if (m_txDepth > 0)
        made();
    else
        transact(made);
    makeTerms();
}

void LocalDb::addToStore(const StoreAdditions& additions)
{
    if (m_added.contains(additions.name))
        return;
    for (const TextIndex& x : additions.textIndexes) {
        makeTextIndex(x);
        m_textIndexes.append(x);
    }
    for (const QString& statement : additions.statements)
        execRaw(statement);
    m_added.append(additions.name);
    // Rows written since the index was last brought up to date (noted by its triggers).
    syncSearchIndexes();
}

QString LocalDb::indexStatement(const QString& target)
{
    QString name = target;
    for (QChar& c : name)
        if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('_')))
            c = QLatin1Char('_');
    return QStringLiteral("CREATE INDEX IF NOT EXISTS ix_%1 ON %2").arg(name, target);
}

} // namespace desk
