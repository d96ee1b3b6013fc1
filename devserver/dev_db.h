#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

struct sqlite3;

namespace desk {

// A small synchronous SQLite handle for the development server: statements
// with bound values, rows as maps. The server serialises all calls itself.
class DevDb
{
public:
    // ":memory:" or a file path.
    explicit DevDb(const QString& path);
    ~DevDb();
    DevDb(const DevDb&) = delete;
    DevDb& operator=(const DevDb&) = delete;

    void exec(const QString& sql, const QVariantList& args = {});
    QList<QVariantMap> rows(const QString& sql, const QVariantList& args = {});
    QVariantMap row(const QString& sql, const QVariantList& args = {});
    QVariant value(const QString& sql, const QVariantList& args = {});
    qint64 lastId() const;
    // The connection, for bulk writers that prepare their statements once.
    sqlite3* handle() const { return m_db; }

    // Runs fn inside BEGIN IMMEDIATE ... COMMIT, rolling back on exceptions.
    template<typename Fn>
    auto tx(Fn&& fn)
    {
        exec(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            if constexpr (std::is_void_v<decltype(fn())>) {
                fn();
                exec(QStringLiteral("COMMIT"));
            } else {
                auto result = fn();
                exec(QStringLiteral("COMMIT"));
                return result;
            }
        } catch (...) {
            exec(QStringLiteral("ROLLBACK"));
            throw;
        }
    }

private:
    sqlite3* m_db = nullptr;
};

} // namespace desk
