#include "desk/core/db/local_db.h"
#include "desk/core/db/json_rows.h"
#include "desk/core/db/reader.h"

#include "desk/core/db/schema.h"

#include <QDir>
#include <vector>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>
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

} // namespace desk
