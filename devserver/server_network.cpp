// The warehouse network: warehouses and their catalogues, shortage matching,
// orders, and a received order turned into a purchase of the pharmacy.
#include "devserver/dev_server.h"

#include "desk/core/util/money.h"
#include "desk/core/util/ulid.h"
#include "devserver/dev_db.h"
#include "devserver/server_helpers.h"

#include <QSet>
#include <QtMath>
#include <cmath>

namespace desk {

using namespace dev;

namespace {

double km(double lat1, double lon1, double lat2, double lon2)
{
    const double r = 6371.0;
    const double dlat = qDegreesToRadians(lat2 - lat1);
    const double dlon = qDegreesToRadians(lon2 - lon1);
    const double a = std::sin(dlat / 2) * std::sin(dlat / 2)
                   + std::cos(qDegreesToRadians(lat1)) * std::cos(qDegreesToRadians(lat2))
                         * std::sin(dlon / 2) * std::sin(dlon / 2);
    return r * 2 * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

} // namespace

// ---------------------------------------------------------------- network

qint64 DevServer::addWarehouse(const QString& name, const QString& city, double lat, double lon, const QString& phone)
{
    std::lock_guard lock(m_mutex);
    m_db->exec(QStringLiteral("INSERT INTO warehouses(name, city, phone, lat, lon) VALUES(?, ?, ?, ?, ?)"),
               {name, city, phone, lat, lon});
    return m_db->lastId();
}

qint64 DevServer::addWarehouseProduct(qint64 warehouse, qint64 drugId, double price, double publicPrice, int offerBuy,
                                      int offerGet, int minOrder, bool available, const QString& expiresOn)
{
    std::lock_guard lock(m_mutex);
    const QJsonObject drug = parseObject(m_db->value(QStringLiteral("SELECT data FROM drugs WHERE id = ?"), {drugId}));
    QJsonObject data{
        {QStringLiteral("name"), drug.value(QStringLiteral("trade_name"))},
        {QStringLiteral("strength"), drug.value(QStringLiteral("strength"))},
        {QStringLiteral("generic_name"), drug.value(QStringLiteral("generic_name"))},
        {QStringLiteral("manufacturer"), drug.value(QStringLiteral("manufacturer"))},
        {QStringLiteral("form"), drug.value(QStringLiteral("form"))},
        {QStringLiteral("barcode"), drug.value(QStringLiteral("barcode"))},
        {QStringLiteral("pack_units"), drug.value(QStringLiteral("pack_units"))},
        {QStringLiteral("strip_units"), drug.value(QStringLiteral("strip_units"))},
        {QStringLiteral("available"), available},
        {QStringLiteral("offer_buy"), offerBuy},
        {QStringLiteral("offer_get"), offerGet},
        {QStringLiteral("expires_on"), expiresOn.isEmpty() ? QJsonValue() : QJsonValue(expiresOn)},
        {QStringLiteral("price"), price},
        {QStringLiteral("public_price"), publicPrice},
        {QStringLiteral("min_order"), std::max(1, minOrder)}};
    m_db->exec(QStringLiteral("INSERT INTO products(warehouse_id, drug_id, data) VALUES(?, ?, ?)"),
               {warehouse, drugId, toText(data)});
    return m_db->lastId();
}

QJsonObject DevServer::productJson(const QVariantMap& row)
{
    QJsonObject o = parseObject(row.value(QStringLiteral("data")));
    o.insert(QStringLiteral("id"), row.value(QStringLiteral("id")).toLongLong());
    o.insert(QStringLiteral("drug_id"), row.value(QStringLiteral("drug_id")).toLongLong());
    o.insert(QStringLiteral("warehouse_id"), row.value(QStringLiteral("warehouse_id")).toLongLong());
    return o;
}

DevServer::Reply DevServer::warehouses(const Auth& auth)
{
    const QJsonObject w = workspaceJson(auth.workspace);
    const bool located = w.contains(QStringLiteral("latitude")) && w.contains(QStringLiteral("longitude"));
    QList<QPair<double, QJsonObject>> list;
    for (const auto& r : m_db->rows(QStringLiteral(
             "SELECT w.*, (SELECT COUNT(*) FROM products p WHERE p.warehouse_id = w.id) products, "
             "(SELECT COUNT(*) FROM products p WHERE p.warehouse_id = w.id AND json_extract(p.data, '$.offer_buy') >= 1 "
             "AND json_extract(p.data, '$.offer_get') >= 1) offers FROM warehouses w ORDER BY w.id"))) {
        QJsonObject o{{QStringLiteral("id"), r.value(QStringLiteral("id")).toLongLong()},
                      {QStringLiteral("name"), r.value(QStringLiteral("name")).toString()},
                      {QStringLiteral("city"), r.value(QStringLiteral("city")).toString()},
                      {QStringLiteral("phone"), r.value(QStringLiteral("phone")).toString()},
                      {QStringLiteral("products"), r.value(QStringLiteral("products")).toLongLong()},
                      {QStringLiteral("offers"), r.value(QStringLiteral("offers")).toLongLong()}};
        double distance = 1e9;
        if (located) {
            distance = km(numberOf(w.value(QStringLiteral("latitude"))), numberOf(w.value(QStringLiteral("longitude"))),
                          r.value(QStringLiteral("lat")).toDouble(), r.value(QStringLiteral("lon")).toDouble());
            o.insert(QStringLiteral("km"), std::round(distance * 10) / 10);
        }
        list.append({distance, o});
    }
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QJsonArray out;
    for (const auto& p : list)
        out.append(p.second);
    return answer(200, {{QStringLiteral("warehouses"), out}});
}

DevServer::Reply DevServer::catalog(const Auth&, qint64 warehouse, const QVariantMap& query)
{
    if (!m_db->value(QStringLiteral("SELECT id FROM warehouses WHERE id = ?"), {warehouse}).isValid())
        return fail(404, QStringLiteral("المستودع غير موجود."));
    const QString q = query.value(QStringLiteral("q")).toString().trimmed().toLower();
    const bool offers = query.value(QStringLiteral("offers")).toString() == QStringLiteral("1");
    QString sql = QStringLiteral("SELECT * FROM products WHERE warehouse_id = ?");
    QVariantList args{warehouse};
    if (offers)
        sql += QStringLiteral(" AND json_extract(data, '$.offer_buy') >= 1 AND json_extract(data, '$.offer_get') >= 1");
    if (!q.isEmpty()) {
        sql += QStringLiteral(" AND (lower(json_extract(data, '$.name')) LIKE ? ESCAPE '\\' OR "
                              "lower(json_extract(data, '$.generic_name')) LIKE ? ESCAPE '\\' OR "
                              "json_extract(data, '$.barcode') = ?)");
        QString like = q;
        like.replace(QStringLiteral("\\"), QStringLiteral("\\\\")).replace(QStringLiteral("%"), QStringLiteral("\\%"))
            .replace(QStringLiteral("_"), QStringLiteral("\\_"));
        args << QStringLiteral("%") + like + QStringLiteral("%") << QStringLiteral("%") + like + QStringLiteral("%") << q;
    }
    sql += QStringLiteral(" ORDER BY json_extract(data, '$.name'), id LIMIT 200");
    QJsonArray items;
    for (const auto& r : m_db->rows(sql, args))
        items.append(productJson(r));
    return answer(200, {{QStringLiteral("items"), items}});
}

DevServer::Reply DevServer::match(const Auth&, qint64 warehouse, const QJsonObject& body)
{
    if (!m_db->value(QStringLiteral("SELECT id FROM warehouses WHERE id = ?"), {warehouse}).isValid())
        return fail(404, QStringLiteral("المستودع غير موجود."));
    const auto products = m_db->rows(QStringLiteral("SELECT * FROM products WHERE warehouse_id = ?"), {warehouse});
    QJsonObject matches;
    for (const auto& v : body.value(QStringLiteral("items")).toArray()) {
        const QJsonObject it = v.toObject();
        const QString key = textOf(it.value(QStringLiteral("key")));
        const QString drug = textOf(it.value(QStringLiteral("drug_id")));
        const QString barcode = textOf(it.value(QStringLiteral("barcode"))).trimmed();
        const QString name = textOf(it.value(QStringLiteral("name"))).trimmed().toLower();
        const QString strength = textOf(it.value(QStringLiteral("strength"))).trimmed().toLower();
        const QVariantMap* found = nullptr;
        // By catalogue drug first, then barcode, then name (and strength when given).
        for (int pass = 0; pass < 3 && !found; ++pass)
            for (const auto& p : products) {
                const QJsonObject d = parseObject(p.value(QStringLiteral("data")));
                bool hit = false;
                if (pass == 0)
                    hit = !drug.isEmpty() && p.value(QStringLiteral("drug_id")).toString() == drug;
                else if (pass == 1)
                    hit = !barcode.isEmpty() && textOf(d.value(QStringLiteral("barcode"))) == barcode;
                else
                    hit = !name.isEmpty() && d.value(QStringLiteral("name")).toString().trimmed().toLower() == name
                       && (strength.isEmpty()
                           || d.value(QStringLiteral("strength")).toString().trimmed().toLower() == strength);
                if (hit) {
                    found = &p;
                    break;
                }
            }
        if (found && !key.isEmpty())
            matches.insert(key, productJson(*found));
    }
    return answer(200, {{QStringLiteral("matches"), matches}});
}

QJsonObject DevServer::orderJson(const QVariantMap& r)
{
    const QVariantMap w = m_db->row(QStringLiteral("SELECT * FROM warehouses WHERE id = ?"),
                                    {r.value(QStringLiteral("warehouse_id"))});
    const QString status = r.value(QStringLiteral("status")).toString();
    return {{QStringLiteral("id"), r.value(QStringLiteral("id")).toLongLong()},
            {QStringLiteral("number"), r.value(QStringLiteral("number")).toLongLong()},
            {QStringLiteral("warehouse_id"), r.value(QStringLiteral("warehouse_id")).toLongLong()},
            {QStringLiteral("warehouse"), QJsonObject{{QStringLiteral("id"), w.value(QStringLiteral("id")).toLongLong()},
                                                      {QStringLiteral("name"), w.value(QStringLiteral("name")).toString()},
                                                      {QStringLiteral("city"), w.value(QStringLiteral("city")).toString()},
                                                      {QStringLiteral("phone"), w.value(QStringLiteral("phone")).toString()}}},
            {QStringLiteral("created_at"), r.value(QStringLiteral("created_at")).toString()},
            {QStringLiteral("lines"), parseArray(r.value(QStringLiteral("lines")))},
            {QStringLiteral("total"), r.value(QStringLiteral("total")).toDouble()},
            {QStringLiteral("status"), status},
            {QStringLiteral("status_label"), statusLabels().value(status, status)},
            {QStringLiteral("note"), r.value(QStringLiteral("note")).toString()},
            {QStringLiteral("reply"), r.value(QStringLiteral("reply")).toString()},
            {QStringLiteral("driver_name"), r.value(QStringLiteral("driver_name")).toString()},
            {QStringLiteral("driver_phone"), r.value(QStringLiteral("driver_phone")).toString()},
            {QStringLiteral("events"), parseArray(r.value(QStringLiteral("events")))},
            {QStringLiteral("purchase_id"), r.value(QStringLiteral("purchase_id")).toString()}};
}

DevServer::Reply DevServer::createOrder(const Auth& auth, const QJsonObject& body)
{
    return placeOrder(auth.workspace, body.value(QStringLiteral("warehouse_id")).toVariant().toLongLong(),
                      body.value(QStringLiteral("packs")).toObject(), body.value(QStringLiteral("note")).toString(), nowIso());
}

DevServer::Reply DevServer::placeOrder(qint64 ws, qint64 warehouse, const QJsonObject& packs, const QString& note,
                                       const QString& at)
{
    if (!m_db->value(QStringLiteral("SELECT id FROM warehouses WHERE id = ?"), {warehouse}).isValid())
        return fail(404, QStringLiteral("المستودع غير موجود."));
    if (packs.isEmpty())
        return fail(422, QStringLiteral("الطلبية فارغة."));
    const int decimals = Money::decimals(currencyOf(ws));
    QJsonArray lines;
    double total = 0;
    for (auto it = packs.begin(); it != packs.end(); ++it) {
        const qint64 n = std::llround(numberOf(it.value()));
        if (n < 1)
            continue;
        const QVariantMap p = m_db->row(QStringLiteral("SELECT * FROM products WHERE id = ? AND warehouse_id = ?"),
                                        {it.key().toLongLong(), warehouse});
        if (p.isEmpty())
            return fail(422, QStringLiteral("صنف غير موجود في كتالوج المستودع."));
        const QJsonObject d = parseObject(p.value(QStringLiteral("data")));
        const QString name = d.value(QStringLiteral("name")).toString();
        const qint64 minOrder = std::llround(numberOf(d.value(QStringLiteral("min_order"))));
        if (n < minOrder)
            return fail(422, QStringLiteral("أقل طلب من %1 هو %2 علبة.").arg(name).arg(minOrder));
        const qint64 buy = std::llround(numberOf(d.value(QStringLiteral("offer_buy"))));
        const qint64 get = std::llround(numberOf(d.value(QStringLiteral("offer_get"))));
        const qint64 bonus = buy >= 1 && get >= 1 ? (n / buy) * get : 0;
        const double price = numberOf(d.value(QStringLiteral("price")));
        const double lineTotal = roundMoney(price * double(n), decimals);
        total += lineTotal;
        lines.append(QJsonObject{{QStringLiteral("product_id"), p.value(QStringLiteral("id")).toLongLong()},
                                 {QStringLiteral("drug_id"), p.value(QStringLiteral("drug_id")).toLongLong()},
                                 {QStringLiteral("name"), name},
                                 {QStringLiteral("strength"), d.value(QStringLiteral("strength"))},
                                 {QStringLiteral("packs"), n},
                                 {QStringLiteral("bonus_packs"), bonus},
                                 {QStringLiteral("requested_packs"), n},
                                 {QStringLiteral("price"), price},
                                 {QStringLiteral("total"), lineTotal}});
    }
    if (lines.isEmpty())
        return fail(422, QStringLiteral("الطلبية فارغة."));
    m_db->exec(QStringLiteral("UPDATE workspaces SET order_seq = order_seq + 1 WHERE id = ?"), {ws});
    const qint64 number = m_db->value(QStringLiteral("SELECT order_seq FROM workspaces WHERE id = ?"), {ws}).toLongLong();
    const QJsonArray events{QJsonObject{{QStringLiteral("type"), QStringLiteral("sent")}, {QStringLiteral("at"), at}}};
    m_db->exec(QStringLiteral("INSERT INTO orders(workspace_id, warehouse_id, number, status, note, reply, driver_name, "
                              "driver_phone, lines, total, events, created_at) VALUES(?, ?, ?, 'sent', ?, '', '', '', ?, ?, ?, ?)"),
               {ws, warehouse, number, note.trimmed(), toText(lines), roundMoney(total, decimals), toText(events), at});
    const QVariantMap row = m_db->row(QStringLiteral("SELECT * FROM orders WHERE id = ?"), {m_db->lastId()});
    return answer(200, {{QStringLiteral("order"), orderJson(row)}});
}

DevServer::Reply DevServer::orders(const Auth& auth)
{
    QJsonArray out;
    for (const auto& r : m_db->rows(QStringLiteral("SELECT * FROM orders WHERE workspace_id = ? ORDER BY id DESC"),
                                    {auth.workspace}))
        out.append(orderJson(r));
    return answer(200, {{QStringLiteral("orders"), out}});
}

DevServer::Reply DevServer::cancelOrder(const Auth& auth, qint64 id)
{
    const QVariantMap r = m_db->row(QStringLiteral("SELECT * FROM orders WHERE id = ? AND workspace_id = ?"),
                                    {id, auth.workspace});
    if (r.isEmpty())
        return fail(404, QStringLiteral("الطلبية غير موجودة."));
    if (r.value(QStringLiteral("status")).toString() != QStringLiteral("sent"))
        return fail(422, QStringLiteral("لا يمكن إلغاء الطلبية بعد أن أكدها المستودع."));
    QJsonArray events = parseArray(r.value(QStringLiteral("events")));
    events.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("cancelled")}, {QStringLiteral("at"), nowIso()}});
    m_db->exec(QStringLiteral("UPDATE orders SET status = 'cancelled', events = ? WHERE id = ?"), {toText(events), id});
    return answer(200, {{QStringLiteral("order"), orderJson(m_db->row(QStringLiteral("SELECT * FROM orders WHERE id = ?"), {id}))}});
}

// A delivered order becomes a purchase invoice of the pharmacy from the
// warehouse, with its lines, batches and stock movements, as the program's own
// purchase receiving writes them; the next pull brings all of it.
DevServer::Reply DevServer::receiveOrder(const Auth& auth, qint64 id)
{
    const qint64 ws = auth.workspace;
    const QVariantMap order = m_db->row(QStringLiteral("SELECT * FROM orders WHERE id = ? AND workspace_id = ?"), {id, ws});
    if (order.isEmpty())
        return fail(404, QStringLiteral("الطلبية غير موجودة."));
    if (order.value(QStringLiteral("status")).toString() != QStringLiteral("delivered"))
        return fail(422, QStringLiteral("لا يمكن استلام طلبية لم تصل بعد."));
    const QVariantMap wh = m_db->row(QStringLiteral("SELECT * FROM warehouses WHERE id = ?"),
                                     {order.value(QStringLiteral("warehouse_id"))});
    const QString now = nowText();
    const QString wsText = QString::number(ws);
    const QString link = QStringLiteral("warehouse:") + wh.value(QStringLiteral("id")).toString();
    const int decimals = Money::decimals(currencyOf(ws));

    QString supplierId = m_db->value(QStringLiteral(
        "SELECT id FROM rows WHERE workspace_id = ? AND tbl = 'ph_suppliers' AND json_extract(data, '$.linked_workspace_id') = ? "
        "AND json_extract(data, '$.deleted_at') IS NULL LIMIT 1"), {ws, link}).toString();
    if (supplierId.isEmpty()) {
        supplierId = Ulid::next();
        putRow(ws, QStringLiteral("ph_suppliers"),
               {{QStringLiteral("id"), supplierId}, {QStringLiteral("workspace_id"), wsText},
                {QStringLiteral("name"), wh.value(QStringLiteral("name")).toString()},
                {QStringLiteral("phone"), wh.value(QStringLiteral("phone")).toString()},
                {QStringLiteral("city"), wh.value(QStringLiteral("city")).toString()},
                {QStringLiteral("kind"), QStringLiteral("warehouse")}, {QStringLiteral("linked_workspace_id"), link},
                {QStringLiteral("balance"), 0}, {QStringLiteral("created_at"), now}, {QStringLiteral("updated_at"), now}});
    }

    const QString purchaseId = Ulid::next();
    QJsonArray purchaseLines;
    double total = 0;
    QSet<QString> items, batches;
    for (const auto& v : parseArray(order.value(QStringLiteral("lines")))) {
        const QJsonObject line = v.toObject();
        const qint64 drugId = line.value(QStringLiteral("drug_id")).toInteger();
        const QVariantMap product = m_db->row(QStringLiteral("SELECT * FROM products WHERE id = ?"),
                                              {line.value(QStringLiteral("product_id")).toInteger()});
        const QJsonObject pd = parseObject(product.value(QStringLiteral("data")));
        const QJsonObject drug = parseObject(m_db->value(QStringLiteral("SELECT data FROM drugs WHERE id = ?"), {drugId}));
        const QString barcode = textOf(pd.value(QStringLiteral("barcode")));
        QString itemId = m_db->value(QStringLiteral(
            "SELECT id FROM rows WHERE workspace_id = ? AND tbl = 'ph_items' AND json_extract(data, '$.deleted_at') IS NULL "
            "AND (CAST(json_extract(data, '$.drug_id') AS TEXT) = ? OR (? <> '' AND json_extract(data, '$.barcode') = ?)) "
            "ORDER BY CASE WHEN CAST(json_extract(data, '$.drug_id') AS TEXT) = ? THEN 0 ELSE 1 END LIMIT 1"),
            {ws, QString::number(drugId), barcode, barcode, QString::number(drugId)}).toString();
        const double price = numberOf(line.value(QStringLiteral("price")));
        QJsonObject item;
        if (itemId.isEmpty()) {
            itemId = Ulid::next();
            item = {{QStringLiteral("id"), itemId}, {QStringLiteral("workspace_id"), wsText},
                    {QStringLiteral("drug_id"), QString::number(drugId)},
                    {QStringLiteral("name"), line.value(QStringLiteral("name"))},
                    {QStringLiteral("generic_name"), drug.value(QStringLiteral("generic_name"))},
                    {QStringLiteral("strength"), drug.value(QStringLiteral("strength"))},
                    {QStringLiteral("form"), drug.value(QStringLiteral("form"))},
                    {QStringLiteral("manufacturer"), drug.value(QStringLiteral("manufacturer"))},
                    {QStringLiteral("barcode"), drug.value(QStringLiteral("barcode"))},
                    {QStringLiteral("pack_units"), drug.value(QStringLiteral("pack_units")).toInt(1)},
                    {QStringLiteral("strip_units"), drug.value(QStringLiteral("strip_units"))},
                    {QStringLiteral("sell_price"), numberOf(pd.value(QStringLiteral("public_price")))},
                    {QStringLiteral("cost_price"), price},
                    {QStringLiteral("min_stock"), 0},
                    {QStringLiteral("rx_only"), drug.value(QStringLiteral("rx_only")).toBool() ? 1 : 0},
                    {QStringLiteral("is_active"), 1},
                    {QStringLiteral("stock_units"), 0},
                    {QStringLiteral("created_at"), now}, {QStringLiteral("updated_at"), now}};
        } else {
            item = getRow(ws, QStringLiteral("ph_items"), itemId);
            item.insert(QStringLiteral("cost_price"), price);
            item.insert(QStringLiteral("updated_at"), now);
        }
        putRow(ws, QStringLiteral("ph_items"), item);
        items.insert(itemId);

        const qint64 packUnits = std::max<qint64>(1, std::llround(numberOf(item.value(QStringLiteral("pack_units")))));
        const qint64 packs = line.value(QStringLiteral("packs")).toInteger();
        const qint64 bonus = line.value(QStringLiteral("bonus_packs")).toInteger();
        const qint64 units = packUnits * (packs + bonus);
        const double unitCost = units >= 1 ? double(packs) * price / double(units) : 0;
        const QString batchNo = QStringLiteral("ORD-%1").arg(order.value(QStringLiteral("number")).toLongLong());
        const QJsonValue expires = pd.value(QStringLiteral("expires_on"));
        const QString batchId = Ulid::next();
        QJsonObject batch{{QStringLiteral("id"), batchId}, {QStringLiteral("workspace_id"), wsText},
                          {QStringLiteral("item_id"), itemId}, {QStringLiteral("batch_no"), batchNo},
                          {QStringLiteral("unit_cost"), unitCost}, {QStringLiteral("qty_units"), 0},
                          {QStringLiteral("created_at"), now}, {QStringLiteral("updated_at"), now}};
        if (expires.isString() && !expires.toString().isEmpty())
            batch.insert(QStringLiteral("expires_on"), expires);
        putRow(ws, QStringLiteral("ph_batches"), batch);
        batches.insert(batchId);

        const double lineTotal = roundMoney(double(packs) * price, decimals);
        total += lineTotal;
        QJsonObject pl{{QStringLiteral("id"), Ulid::next()}, {QStringLiteral("purchase_id"), purchaseId},
                       {QStringLiteral("item_id"), itemId}, {QStringLiteral("batch_id"), batchId},
                       {QStringLiteral("batch_no"), batchNo}, {QStringLiteral("packs"), packs},
                       {QStringLiteral("bonus_packs"), bonus}, {QStringLiteral("pack_cost"), price},
                       {QStringLiteral("total"), lineTotal}};
        if (batch.contains(QStringLiteral("expires_on")))
            pl.insert(QStringLiteral("expires_on"), expires);
        purchaseLines.append(pl);

        putRow(ws, QStringLiteral("ph_movements"),
               {{QStringLiteral("id"), Ulid::next()}, {QStringLiteral("workspace_id"), wsText},
                {QStringLiteral("item_id"), itemId}, {QStringLiteral("batch_id"), batchId},
                {QStringLiteral("type"), QStringLiteral("purchase")}, {QStringLiteral("qty_units"), units},
                {QStringLiteral("unit_cost"), unitCost},
                {QStringLiteral("source_type"), QStringLiteral("App\\Models\\Pharmacy\\Purchase")},
                {QStringLiteral("source_id"), purchaseId}, {QStringLiteral("created_at"), now},
                {QStringLiteral("updated_at"), now}});
    }
    QJsonObject purchase{{QStringLiteral("id"), purchaseId}, {QStringLiteral("workspace_id"), wsText},
                         {QStringLiteral("supplier_id"), supplierId},
                         {QStringLiteral("reference"),
                          QStringLiteral("طلبية %1").arg(order.value(QStringLiteral("number")).toLongLong())},
                         {QStringLiteral("purchased_on"), todayText()},
                         {QStringLiteral("total"), roundMoney(total, decimals)},
                         {QStringLiteral("discount"), 0}, {QStringLiteral("paid"), 0},
                         {QStringLiteral("currency"), currencyOf(ws)},
                         {QStringLiteral("created_at"), now}, {QStringLiteral("updated_at"), now}};
    const QString note = order.value(QStringLiteral("note")).toString();
    if (!note.isEmpty())
        purchase.insert(QStringLiteral("notes"), note);
    putLines(ws, QStringLiteral("ph_purchase_lines"), purchaseId, purchaseLines);
    putRow(ws, QStringLiteral("ph_purchases"), purchase);
    for (const auto& b : batches)
        recomputeBatch(ws, b);
    for (const auto& i : items)
        recomputeItem(ws, i);
    recomputeSupplier(ws, supplierId);

    QJsonArray events = parseArray(order.value(QStringLiteral("events")));
    events.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("received")}, {QStringLiteral("at"), nowIso()}});
    m_db->exec(QStringLiteral("UPDATE orders SET status = 'received', events = ?, purchase_id = ? WHERE id = ?"),
               {toText(events), purchaseId, id});
    return answer(200, {{QStringLiteral("ok"), true},
                        {QStringLiteral("purchase_id"), purchaseId},
                        {QStringLiteral("order"), orderJson(m_db->row(QStringLiteral("SELECT * FROM orders WHERE id = ?"), {id}))}});
}

} // namespace desk
