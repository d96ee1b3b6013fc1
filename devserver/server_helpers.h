#pragma once

// What the areas of the development server share: the synchronised tables, the
// JSON and time helpers, and the shape of answers. (Internal to devserver/.)
#include "devserver/dev_server.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace desk::dev {

// A synchronised table of a pharmacy workspace: its line table with the lines'
// parent column, and the columns the server owns.
struct TableInfo
{
    QString name;
    QString lineTable;
    QString fk;
    QStringList owned;
};

// The tables in push and pull order.
const QList<TableInfo>& tables();
const TableInfo* tableInfo(const QString& name);
int tableIndex(const QString& name);

// Every permission key, and the set of a member who is neither owner nor manager.
extern const QStringList kAllPermissions;
extern const QStringList kDefaultPermissions;

// Now as an instant "yyyy-MM-dd HH:mm:ss" (UTC), as ISO 8601 (UTC), and today's local day.
QString nowText();
QString nowIso();
QString todayText();

QJsonObject parseObject(const QVariant& text);
QJsonArray parseArray(const QVariant& text);
QString toText(const QJsonObject& o);
QString toText(const QJsonArray& a);
// A JSON value as text, whatever its kind (ids may arrive as numbers).
QString textOf(const QJsonValue& v);
double numberOf(const QJsonValue& v);

DevServer::Reply answer(int status, const QJsonObject& body);
// An error answer with `message` (when not empty) beside `extra`.
DevServer::Reply fail(int status, const QString& message, const QJsonObject& extra = {});

// Money rounded to `decimals`, halves away from zero, as the program rounds it.
double roundMoney(double x, int decimals);

// The Arabic label of each order status (and of the "seen" event).
const QMap<QString, QString>& statusLabels();

} // namespace desk::dev
