#pragma once

// The development server handling requests in process, as a paired device of a test pharmacy.
#include "devserver/dev_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

using desk::DevServer;

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace devserver_tests {

inline QByteArray json(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

inline QJsonObject row(std::initializer_list<QPair<QString, QJsonValue>> values)
{
    QJsonObject o;
    for (const auto& [k, v] : values)
        o.insert(k, v);
    if (!o.contains(QStringLiteral("created_at")))
        o.insert(QStringLiteral("created_at"), QStringLiteral("2026-12-01 10:00:00"));
    if (!o.contains(QStringLiteral("updated_at")))
        o.insert(QStringLiteral("updated_at"), QStringLiteral("2026-12-01 10:00:00"));
    return o;
}

// Handles requests in-process, as a paired device of the test pharmacy.
class DevServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ws = server.addWorkspace(QStringLiteral("test-ph"), QStringLiteral("صيدلية الاختبار"));
        other = server.addWorkspace(QStringLiteral("other-ph"), QStringLiteral("صيدلية أخرى"));
        owner = server.addAccount(QStringLiteral("owner@test.example"), QStringLiteral("Owner"), QStringLiteral("pw-owner"));
        assistant = server.addAccount(QStringLiteral("asst@test.example"), QStringLiteral("Assistant"), QStringLiteral("pw-asst"));
        stranger = server.addAccount(QStringLiteral("stranger@test.example"), QStringLiteral("Stranger"), QStringLiteral("pw-str"));
        server.addMember(ws, owner, QStringLiteral("owner"));
        server.addMember(ws, assistant, QStringLiteral("assistant"));
        server.addMember(other, stranger, QStringLiteral("owner"));
        token = pair(QStringLiteral("owner@test.example"), QStringLiteral("pw-owner"));
        ASSERT_FALSE(token.isEmpty());
    }

    DevServer::Reply call(const QString& method, const QString& path, const QJsonObject& body = {},
                          const QVariantMap& query = {}, const QString& as = {})
    {
        return server.handle(method, path, query, as.isEmpty() ? token : as, method == QStringLiteral("POST") ? json(body) : QByteArray());
    }

    QString pair(const QString& email, const QString& password, const QJsonValue& workspace = QJsonValue())
    {
        const auto r = server.handle(QStringLiteral("POST"), QStringLiteral("pair"), {}, {},
                                     json({{QStringLiteral("email"), email},
                                           {QStringLiteral("password"), password},
                                           {QStringLiteral("workspace"), workspace},
                                           {QStringLiteral("kind"), QStringLiteral("pharmacy")}}));
        return r.body.value(QStringLiteral("token")).toString();
    }

    QJsonObject push(const QJsonObject& tables, const QJsonObject& children = {}, const QJsonArray& deletions = {},
                     const QString& as = {})
    {
        const auto r = call(QStringLiteral("POST"), QStringLiteral("push"),
                            {{QStringLiteral("tables"), tables},
                             {QStringLiteral("children"), children},
                             {QStringLiteral("deletions"), deletions}},
                            {}, as);
        EXPECT_EQ(r.status, 200) << r.body.value(QStringLiteral("message")).toString().toStdString();
        return r.body;
    }

    // Every page of one pull; the pages as received.
    QList<QJsonObject> pull(const QString& since = {})
    {
        QList<QJsonObject> pages;
        QVariantMap query;
        if (!since.isEmpty())
            query.insert(QStringLiteral("since"), since);
        for (int guard = 0; guard < 1000; ++guard) {
            const auto r = call(QStringLiteral("GET"), QStringLiteral("changes"), {}, query);
            EXPECT_EQ(r.status, 200);
            pages.append(r.body);
            const QJsonValue next = r.body.value(QStringLiteral("next"));
            if (!next.isObject())
                break;
            query.insert(QStringLiteral("resume"), QString::fromUtf8(json(next.toObject())));
        }
        return pages;
    }

    DevServer server;
    qint64 ws = 0, other = 0, owner = 0, assistant = 0, stranger = 0;
    QString token;
};

inline QJsonObject sale(const QString& id, double total, double paid, const QString& customer = {})
{
    QJsonObject s = row({{QStringLiteral("id"), id}, {QStringLiteral("number"), 1}, {QStringLiteral("total"), total},
                         {QStringLiteral("paid"), paid}, {QStringLiteral("subtotal"), total},
                         {QStringLiteral("sold_at"), QStringLiteral("2026-12-01 10:00:00")}});
    if (!customer.isEmpty())
        s.insert(QStringLiteral("customer_id"), customer);
    return s;
}

inline QJsonArray saleLines(const QString& saleId, int n)
{
    QJsonArray lines;
    for (int k = 0; k < n; ++k)
        lines.append(QJsonObject{{QStringLiteral("id"), saleId + QStringLiteral("-L%1").arg(k)},
                                 {QStringLiteral("sale_id"), saleId},
                                 {QStringLiteral("item_id"), QStringLiteral("ITEM")},
                                 {QStringLiteral("qty_units"), 1},
                                 {QStringLiteral("total"), 100}});
    return lines;
}

} // namespace devserver_tests

using namespace devserver_tests;
