// Push and changes: rows sent by the devices, and the pages of rows, deletions and
// context they pull.
#include "devserver/dev_server.h"

#include "devserver/dev_db.h"
#include "devserver/server_helpers.h"

#include <QJsonDocument>
#include <QSet>
#include <algorithm>

namespace desk {

using namespace dev;

namespace {

// Answers both directions of a device's exchange. push checks and stores rows, lines, deletions
// and workspace edits, collects the ids whose figures they may affect, and recomputes those once
// at the end. Each change it stores takes a new sequence number, which places it in the window of
// a later pull. changes reads such a window page by page, and the next object of one page comes
// back as resume for the following one. Lines are compared in id order, so a different order alone
// is no change. Neither method locks m_mutex, so that is left to the caller.
QJsonArray sortedById(const QJsonArray& lines)
{
    QList<QJsonObject> list;
    for (const auto& l : lines)
        list.append(l.toObject());
    std::sort(list.begin(), list.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return textOf(a.value(QStringLiteral("id"))) < textOf(b.value(QStringLiteral("id")));
    });
    QJsonArray out;
    for (const auto& o : list)
        out.append(o);
    return out;
}

} // namespace

// ---------------------------------------------------------------- push

DevServer::Reply DevServer::push(const Auth& auth, const QJsonObject& body)
{
    const qint64 ws = auth.workspace;
    const QJsonObject tablesIn = body.value(QStringLiteral("tables")).toObject();
    const QJsonObject childrenIn = body.value(QStringLiteral("children")).toObject();
    QJsonArray problems;
    int stored = 0;

    // Who may write what: owners and managers everything, others their list.
    QMap<QString, QPair<QString, QStringList>> members;
    // Only active members enter the map, so a row naming a deactivated member is refused just like
    // one naming an unknown id.
    for (const auto& m : membersJson(ws)) {
        const QJsonObject o = m.toObject();
        QStringList perms;
        for (const auto& p : o.value(QStringLiteral("permissions")).toArray())
            perms.append(p.toString());
        if (o.value(QStringLiteral("is_active")).toBool())
            members.insert(textOf(o.value(QStringLiteral("id"))), {o.value(QStringLiteral("role")).toString(), perms});
    }
    // Three tables ask for a permission, and a payment's depends on its party: with a supplier_id
    // it needs purchases, without one credit. The member looked up is the one in the row's
    // user_id.
    auto allowed = [&](const QString& table, const QJsonObject& row) {
        QString need;
        if (table == QStringLiteral("ph_expenses"))
            need = QStringLiteral("expenses");
        else if (table == QStringLiteral("ph_purchases"))
            need = QStringLiteral("purchases");
        else if (table == QStringLiteral("ph_payments"))
            need = textOf(row.value(QStringLiteral("supplier_id"))).isEmpty() ? QStringLiteral("credit")
                                                                              : QStringLiteral("purchases");
        if (need.isEmpty())
            return true;
        const QString user = textOf(row.value(QStringLiteral("user_id")));
        if (user.isEmpty())
            return true;
        if (!members.contains(user))
            return false;
        // value() returns a copy; the const reference keeps it alive until the lambda returns.
        const auto& [role, perms] = members.value(user);
        return role == QStringLiteral("owner") || role == QStringLiteral("manager") || perms.contains(need);
    };

    // Sets, so that fifty movements of one batch lead to a single recompute.
    QSet<QString> batches, items, customers, suppliers;
    // Notes whose sums a row takes part in. It is called with the stored and the new version: a
    // sale moved from one customer to another changes both balances. An empty object adds nothing.
    auto touch = [&](const QString& table, const QJsonObject& row) {
        auto add = [&row](QSet<QString>& set, const char* key) {
            const QString v = textOf(row.value(QLatin1String(key)));
            if (!v.isEmpty())
                set.insert(v);
        };
        if (table == QStringLiteral("ph_batches")) {
            add(batches, "id");
            add(items, "item_id");
        } else if (table == QStringLiteral("ph_items")) {
            add(items, "id");
        } else if (table == QStringLiteral("ph_movements")) {
            // One movement counts in two sums, its batch's and its item's.
            add(batches, "batch_id");
            add(items, "item_id");
        } else if (table == QStringLiteral("ph_customers")) {
            add(customers, "id");
        } else if (table == QStringLiteral("ph_suppliers")) {
            add(suppliers, "id");
        } else if (table == QStringLiteral("ph_sales")) {
            add(customers, "customer_id");
        } else if (table == QStringLiteral("ph_purchases")) {
            add(suppliers, "supplier_id");
        } else if (table == QStringLiteral("ph_payments")) {
            add(customers, "customer_id");
            add(suppliers, "supplier_id");
        }
    };

    // Rows of tables this workspace does not keep are not taken either.
    for (auto it = tablesIn.begin(); it != tablesIn.end(); ++it) {
        if (tableInfo(it.key()))
            continue;
        // One problem per row, so the sender can tell exactly which rows were not taken.
        for (const auto& v : it.value().toArray())
            problems.append(QJsonObject{{QStringLiteral("table"), it.key()},
                                        {QStringLiteral("id"), textOf(v.toObject().value(QStringLiteral("id")))},
                                        {QStringLiteral("reason"), QStringLiteral("unknown_table")}});
    }

    for (const auto& info : tables()) {
        const QJsonArray rows = tablesIn.value(info.name).toArray();
        if (rows.isEmpty())
            continue;
        // Only the loop over the pushed rows reads this map, so lines whose parent is not in the
        // same push are not stored.
        QMap<QString, QJsonArray> linesByParent;
        if (!info.lineTable.isEmpty())
            for (const auto& l : childrenIn.value(info.lineTable).toArray())
                linesByParent[textOf(l.toObject().value(info.fk))].append(l);

        for (const auto& v : rows) {
            QJsonObject row = v.toObject();
            const QString id = textOf(row.value(QStringLiteral("id")));
            if (id.isEmpty()) {
                problems.append(QJsonObject{{QStringLiteral("table"), info.name}, {QStringLiteral("id"), QJsonValue()},
                                            {QStringLiteral("reason"), QStringLiteral("no_id")}});
                continue;
            }
            if (!allowed(info.name, row)) {
                problems.append(QJsonObject{{QStringLiteral("table"), info.name}, {QStringLiteral("id"), id},
                                            {QStringLiteral("reason"), QStringLiteral("not_allowed")}});
                continue;
            }
            // The id becomes text and the workspace comes from the caller's authentication,
            // whatever the row says. Both must be set before the comparison with the stored row,
            // or the same row sent again would seem changed.
            row.insert(QStringLiteral("id"), id);
            row.insert(QStringLiteral("workspace_id"), QString::number(ws));
            const QJsonObject old = getRow(ws, info.name, id);
            touch(info.name, old);
            // Server-owned columns keep the server's values; sums are recomputed below.
            for (const auto& c : info.owned) {
                // For a known row the device's value never counts: with 9 stored and 12 sent, 9
                // stays, and a column the server has not set is removed.
                if (!old.isEmpty()) {
                    if (old.contains(c))
                        row.insert(c, old.value(c));
                    else
                        row.remove(c);
                } else if (c != QStringLiteral("balance") && c != QStringLiteral("stock_units")
                           && c != QStringLiteral("qty_units")) {
                    // In a new row the three sums may stay as sent, because the recompute corrects
                    // them; when the sent figure is already right, setComputed needs no second
                    // write. Other owned columns are dropped until the server sets them.
                    row.remove(c);
                }
            }
            // The stamps are compared as text, which follows time only while all are written in
            // one format. Equal stamps are not stale, so the later push wins; a missing stamp
            // sorts before any other.
            if (!old.isEmpty()
                && old.value(QStringLiteral("updated_at")).toString() > row.value(QStringLiteral("updated_at")).toString()) {
                // An older version than the stored one: keep ours, send it to
                // the devices again so that they converge on it, and tell the
                // sender that its row was not taken.
                putRow(ws, info.name, old);
                problems.append(QJsonObject{{QStringLiteral("table"), info.name}, {QStringLiteral("id"), id},
                                            {QStringLiteral("reason"), QStringLiteral("stale")}});
                // Leaving here also skips the lines sent with the stale row, so the stored lines
                // stay with the stored parent.
                continue;
            }
            // Compared after the owned columns are settled, so a repeated push of the same row
            // finds no difference and takes no new number.
            bool changed = row != old;
            if (changed) {
                putRow(ws, info.name, row);
                // Counts rows whose own data changed; a push that alters only lines does not raise
                // it.
                ++stored;
            }
            touch(info.name, row);

            // A changed row sent without lines goes in with an empty list, which clears its stored
            // lines. An unchanged row without lines is left alone, so resending just the parent
            // loses nothing.
            if (!info.lineTable.isEmpty() && (linesByParent.contains(id) || changed)) {
                QJsonArray lines;
                for (const auto& l : linesByParent.value(id)) {
                    QJsonObject line = l.toObject();
                    // The parent key and id are written in the stored form, so that equal lines
                    // compare equal below.
                    line.insert(info.fk, id);
                    line.insert(QStringLiteral("id"), textOf(line.value(QStringLiteral("id"))));
                    if (!line.value(QStringLiteral("id")).toString().isEmpty())
                        lines.append(line);
                }
                lines = sortedById(lines);
                QJsonArray current;
                for (const auto& r : m_db->rows(QStringLiteral("SELECT data FROM lines INDEXED BY lines_parent WHERE workspace_id = ? AND "
                                                               "tbl = ? AND parent_id = ? ORDER BY id"),
                                                {ws, info.lineTable, id}))
                    current.append(parseObject(r.value(QStringLiteral("data"))));
                // The stored lines are sorted again because the database's text order need not
                // match that of QString.
                if (sortedById(current) != lines) {
                    putLines(ws, info.lineTable, id, lines);
                    if (!changed)
                        putRow(ws, info.name, row); // the parent carries its new lines to the other devices
                }
            }
        }
    }

    // Deletions come after the rows, so a row both sent and deleted in one push ends up deleted.
    for (const auto& d : body.value(QStringLiteral("deletions")).toArray()) {
        const QJsonObject o = d.toObject();
        const QString table = o.value(QStringLiteral("table_name")).toString();
        const QString id = textOf(o.value(QStringLiteral("row_id")));
        const TableInfo* info = tableInfo(table);
        if (!info || id.isEmpty())
            continue;
        const QJsonObject old = getRow(ws, table, id);
        // A row already gone gets no second deletion record, so a repeated push changes nothing.
        if (old.isEmpty())
            continue;
        // Must come before the delete, while the row still tells whom it belonged to: removing a
        // payment changes its customer's balance.
        touch(table, old);
        m_db->exec(QStringLiteral("DELETE FROM rows WHERE workspace_id = ? AND tbl = ? AND id = ?"), {ws, table, id});
        if (!info->lineTable.isEmpty())
            m_db->exec(QStringLiteral("DELETE FROM lines WHERE workspace_id = ? AND tbl = ? AND parent_id = ?"),
                       {ws, info->lineTable, id});
        // The row's own number vanishes with it; this record, under a new number, is what tells
        // the other devices.
        m_db->exec(QStringLiteral("INSERT INTO deletions VALUES(?, ?, ?, ?)"), {ws, table, id, nextSeq()});
    }

    const QJsonObject edits = body.value(QStringLiteral("workspace")).toObject();
    if (!edits.isEmpty()) {
        static const QStringList editable = {QStringLiteral("name"), QStringLiteral("phone"), QStringLiteral("city"),
                                             QStringLiteral("address"), QStringLiteral("latitude"),
                                             QStringLiteral("longitude"), QStringLiteral("settings")};
        // Edits are merged into the stored profile, so keys not sent survive. Each value is
        // replaced whole: a sent settings object takes the place of the old one.
        QJsonObject profile = parseObject(m_db->value(QStringLiteral("SELECT profile FROM workspaces WHERE id = ?"), {ws}));
        for (auto it = edits.begin(); it != edits.end(); ++it)
            if (editable.contains(it.key()))
                profile.insert(it.key(), it.value());
        m_db->exec(QStringLiteral("UPDATE workspaces SET profile = ? WHERE id = ?"), {toText(profile), ws});
        // The profile has no number of its own; this moves the cursor, and the profile goes with
        // the first page of each pull.
        nextSeq();
    }

    // The sums run after all rows and deletions are in, so they see the final state. Ids of rows
    // deleted meanwhile are harmless, as setComputed ignores a missing row.
    for (const auto& id : batches)
        recomputeBatch(ws, id);
    for (const auto& id : items)
        recomputeItem(ws, id);
    for (const auto& id : customers)
        recomputeCustomer(ws, id);
    for (const auto& id : suppliers)
        recomputeSupplier(ws, id);

    // The status is 200 even when rows were refused; the sender has to read problems.
    return answer(200, {{QStringLiteral("ok"), true},
                        {QStringLiteral("stored"), stored},
                        {QStringLiteral("renumbered"), QJsonArray()},
                        {QStringLiteral("problems"), problems}});
}

// ---------------------------------------------------------------- changes

DevServer::Reply DevServer::changes(const Auth& auth, const QVariantMap& query)
{
    const qint64 ws = auth.workspace;
    QJsonObject resume;
    if (query.contains(QStringLiteral("resume")))
        resume = QJsonDocument::fromJson(query.value(QStringLiteral("resume")).toString().toUtf8()).object();
    // A resume that does not parse gives an empty object too, and the request is then treated as a
    // first page.
    const bool first = resume.isEmpty();
    // The upper bound is fixed on the first page and carried along in resume. With since 40 and
    // the counter at 57, every page covers 41 to 57; a row written during the paging gets 58 or
    // more and waits for the next pull.
    const qint64 current = m_db->value(QStringLiteral("SELECT value FROM meta WHERE key = 'seq'")).toLongLong();
    const qint64 since = std::max<qint64>(0, first ? query.value(QStringLiteral("since")).toLongLong()
                                                   : resume.value(QStringLiteral("since")).toInteger());
    // The cursor never moves back, even for a since from the future.
    const qint64 upto = first ? std::max(current, since) : resume.value(QStringLiteral("upto")).toInteger();
    int start = first ? 0 : std::max(0, tableIndex(resume.value(QStringLiteral("table")).toString()));
    const qint64 resumeAfter = first ? since : resume.value(QStringLiteral("seq")).toInteger();
    const int limit = std::max(1, m_pageSize.load());

    QJsonObject rowsOut, childrenOut;
    QJsonObject next;
    int count = 0;
    for (int t = start; t < tables().size() && next.isEmpty(); ++t) {
        const TableInfo& info = tables()[t];
        // Only the table where the last page stopped continues after its last sent number. Later
        // tables start at since: stopping at 50 in one table must not hide row 45 of the next.
        qint64 after = t == start ? resumeAfter : since;
        QJsonArray list = rowsOut.value(info.name).toArray();
        QJsonArray lines = info.lineTable.isEmpty() ? QJsonArray() : childrenOut.value(info.lineTable).toArray();
        bool more = true;
        while (more && next.isEmpty()) {
            // Each stored row has a number of its own, so continuing after the last one neither
            // skips nor repeats a row.
            const auto batch = m_db->rows(QStringLiteral(
                "SELECT id, seq, data FROM rows WHERE workspace_id = ? AND tbl = ? AND seq > ? AND seq <= ? "
                "ORDER BY seq LIMIT 200"), {ws, info.name, after, upto});
            // A full batch may have more behind it. Exactly 200 rows cost one extra query, whose
            // empty result ends the loop.
            more = batch.size() == 200;
            if (batch.isEmpty())
                break;
            for (const auto& r : batch) {
                QJsonArray own;
                if (!info.lineTable.isEmpty())
                    for (const auto& l : m_db->rows(QStringLiteral("SELECT data FROM lines INDEXED BY lines_parent WHERE workspace_id = ? AND "
                                                                   "tbl = ? AND parent_id = ? ORDER BY id"),
                                                    {ws, info.lineTable, r.value(QStringLiteral("id"))}))
                        own.append(parseObject(l.value(QStringLiteral("data"))));
                const int cost = 1 + int(own.size());
                // A parent travels with all its lines; the page ends before it
                // rather than splitting them.
                if (count > 0 && count + cost > limit) {
                    // after still names the last row that was added, so the next page begins with
                    // the one that did not fit.
                    next = {{QStringLiteral("table"), info.name},
                            {QStringLiteral("seq"), after},
                            {QStringLiteral("since"), since},
                            {QStringLiteral("upto"), upto}};
                    break;
                }
                list.append(parseObject(r.value(QStringLiteral("data"))));
                for (const auto& l : own)
                    lines.append(l);
                count += cost;
                after = r.value(QStringLiteral("seq")).toLongLong();
            }
        }
        // Reached also when the page ended inside this table, so the rows gathered before the stop
        // are kept.
        if (!list.isEmpty())
            rowsOut.insert(info.name, list);
        if (!lines.isEmpty())
            childrenOut.insert(info.lineTable, lines);
    }

    // Every page carries the same cursor, the window's end. A device that used it as its since
    // before the last page would miss the remaining rows.
    QJsonObject out{{QStringLiteral("cursor"), QString::number(upto)},
                    {QStringLiteral("rows"), rowsOut},
                    {QStringLiteral("children"), childrenOut}};
    if (!next.isEmpty())
        out.insert(QStringLiteral("next"), next);
    // The context below goes out once per pull; later pages carry only rows and lines.
    if (first) {
        out.insert(QStringLiteral("workspace"), workspaceJson(ws));
        out.insert(QStringLiteral("account"), accountJson(ws));
        out.insert(QStringLiteral("members"), membersJson(ws));
        QJsonArray rates;
        for (const auto& r : m_db->rows(QStringLiteral("SELECT currency, rate, at FROM rates ORDER BY currency")))
            rates.append(QJsonObject{{QStringLiteral("currency"), r.value(QStringLiteral("currency")).toString()},
                                     {QStringLiteral("rate"), r.value(QStringLiteral("rate")).toDouble()},
                                     {QStringLiteral("at"), r.value(QStringLiteral("at")).toString()}});
        out.insert(QStringLiteral("rates"), rates);
        QJsonArray drugs;
        // Drugs belong to no workspace and are not paged: all that changed in the window go with
        // the first page, outside the limit.
        for (const auto& r : m_db->rows(QStringLiteral("SELECT id, data FROM drugs WHERE seq > ? AND seq <= ? ORDER BY id"),
                                        {since, upto})) {
            QJsonObject d = parseObject(r.value(QStringLiteral("data")));
            d.insert(QStringLiteral("id"), r.value(QStringLiteral("id")).toLongLong());
            drugs.append(d);
        }
        out.insert(QStringLiteral("drugs"), drugs);
        QJsonArray deletions;
        for (const auto& r : m_db->rows(QStringLiteral("SELECT tbl, row_id FROM deletions WHERE workspace_id = ? AND "
                                                       "seq > ? AND seq <= ? ORDER BY seq"), {ws, since, upto}))
            deletions.append(QJsonObject{{QStringLiteral("table_name"), r.value(QStringLiteral("tbl")).toString()},
                                         {QStringLiteral("row_id"), r.value(QStringLiteral("row_id")).toString()}});
        out.insert(QStringLiteral("deletions"), deletions);
    }
    return answer(200, out);
}

} // namespace desk
