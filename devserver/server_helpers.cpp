/*
 * Holds the fixed tables and the small conversions that the server's other code leans on. The
 * table list fixes both the set of synchronised tables and their order, and tableInfo and
 * tableIndex look names up in it. The JSON helpers turn database text into objects and back, and
 * read loosely typed request values without throwing. Replies are built through answer and fail,
 * and amounts are rounded in one place. Apart from constant data nothing here keeps state, so no
 * call has to come before another.
 */
#include "devserver/server_helpers.h"

#include <QDate>
#include <QDateTime>
#include <QJsonDocument>
#include <cmath>

namespace desk::dev {

// The position in the list is the index that tableIndex returns, so moving an entry changes the
// push and pull order. Only purchases and sales have line tables; in the other entries lineTable
// and fk are empty.
const QList<TableInfo>& tables()
{
    static const QList<TableInfo> list = {
        {QStringLiteral("ph_suppliers"), {}, {}, {QStringLiteral("linked_workspace_id"), QStringLiteral("balance")}},
        {QStringLiteral("ph_customers"), {}, {},
         {QStringLiteral("linked_workspace_id"), QStringLiteral("balance"), QStringLiteral("rep_id"),
          QStringLiteral("credit_override_until")}},
        {QStringLiteral("ph_items"), {}, {}, {QStringLiteral("stock_units")}},
        {QStringLiteral("ph_batches"), {}, {}, {QStringLiteral("qty_units")}},
        {QStringLiteral("ph_purchases"), QStringLiteral("ph_purchase_lines"), QStringLiteral("purchase_id"), {}},
        {QStringLiteral("ph_sales"), QStringLiteral("ph_sale_lines"), QStringLiteral("sale_id"), {}},
        {QStringLiteral("ph_movements"), {}, {}, {}},
        {QStringLiteral("ph_payments"), {}, {}, {}},
        {QStringLiteral("ph_expenses"), {}, {}, {}},
    };
    return list;
}

// Returns null for a name not in the list. The pointer leads into the static list and stays valid
// for the life of the program.
const TableInfo* tableInfo(const QString& name)
{
    for (const auto& t : tables())
        if (t.name == name)
            return &t;
    return nullptr;
}

// Gives -1 for an unknown name, so check it before using it as an index.
int tableIndex(const QString& name)
{
    for (int k = 0; k < tables().size(); ++k)
        if (tables()[k].name == name)
            return k;
    return -1;
}

const QStringList kAllPermissions = {
    QStringLiteral("discount"), QStringLiteral("credit"), QStringLiteral("returns"), QStringLiteral("till"),
    QStringLiteral("price"), QStringLiteral("items"), QStringLiteral("stock"), QStringLiteral("purchases"),
    QStringLiteral("orders"), QStringLiteral("expenses"), QStringLiteral("reports")};

const QStringList kDefaultPermissions = {QStringLiteral("discount"), QStringLiteral("credit"),
                                         QStringLiteral("returns"), QStringLiteral("till")};

// Fixed width with the largest unit first, so comparing two of these texts as strings also
// compares the times.
QString nowText()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString nowIso()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

QString todayText()
{
    return QDate::currentDate().toString(Qt::ISODate);
}

// Never fails: null, malformed text or a JSON array gives an empty object. A caller that must tell
// "empty" from "broken" cannot do so from the result.
QJsonObject parseObject(const QVariant& text)
{
    return QJsonDocument::fromJson(text.toString().toUtf8()).object();
}

QJsonArray parseArray(const QVariant& text)
{
    return QJsonDocument::fromJson(text.toString().toUtf8()).array();
}

QString toText(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString toText(const QJsonArray& a)
{
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

QString textOf(const QJsonValue& v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        // A whole number is written without point or exponent, so an id sent as 42 matches the
        // text "42". The bound 9e15 lies just below 2^53, up to which a double holds every integer
        // exactly.
        if (d == std::floor(d) && std::abs(d) < 9e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    if (v.isBool())
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // Null, a missing field, an array or an object gives an empty text.
    return {};
}

// Counterpart of textOf for amounts: "12.5" gives 12.5, and text that is not a number gives 0, as
// do null, arrays and objects.
double numberOf(const QJsonValue& v)
{
    if (v.isDouble())
        return v.toDouble();
    if (v.isString())
        return v.toString().toDouble();
    if (v.isBool())
        return v.toBool() ? 1 : 0;
    return 0;
}


DevServer::Reply answer(int status, const QJsonObject& body)
{
    DevServer::Reply r;
    r.status = status;
    r.body = body;
    return r;
}

DevServer::Reply fail(int status, const QString& message, const QJsonObject& extra)
{
    QJsonObject body = extra;
    // Inserted after `extra` was copied, so a given message replaces one already in it.
    if (!message.isEmpty())
        body.insert(QStringLiteral("message"), message);
    return answer(status, body);
}



// advanceOrder also uses the keys as the list of known statuses, so an entry added here becomes a
// word it recognises.
const QMap<QString, QString>& statusLabels()
{
    static const QMap<QString, QString> m = {
        {QStringLiteral("sent"), QStringLiteral("أُرسلت")},
        {QStringLiteral("seen"), QStringLiteral("شاهدها المستودع")},
        {QStringLiteral("confirmed"), QStringLiteral("أُكدت")},
        {QStringLiteral("preparing"), QStringLiteral("قيد التجهيز")},
        {QStringLiteral("delivered"), QStringLiteral("في الطريق")},
        {QStringLiteral("received"), QStringLiteral("استُلمت")},
        {QStringLiteral("rejected"), QStringLiteral("رُفضت")},
        {QStringLiteral("cancelled"), QStringLiteral("أُلغيت")},
    };
    return m;
}

double roundMoney(double x, int decimals)
{
    const double f = std::pow(10.0, decimals);
    const double v = std::abs(x) * f;
    // The 1e-9 makes up for halves that binary fractions store slightly too low: 1.005 * 100 is
    // 100.49999999999999, which plain rounding would take to 100; with the addition floor gives
    // 101, so the result is 1.01.
    double r = std::floor(v + 0.5 + 1e-9);
    // Rounding works on the absolute value and the sign returns here, so -1.005 becomes -1.01.
    // Adding 0.0 turns a negative zero, as from -0.001, into plain 0.
    return std::copysign(r / f, x) + 0.0;
}

} // namespace desk::dev
