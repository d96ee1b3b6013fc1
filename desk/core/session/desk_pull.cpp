// Pulling the server's changes and the workspace context; the first download.
#include "desk/core/session/desk_pull.h"

#include "desk/core/api/api.h"
#include "desk/core/db/local_db.h"
#include "desk/core/db/schema.h"
#include "desk/core/session/desk_link.h"
#include "desk/core/session/desk_notices.h"
#include "desk/core/session/desk_sync.h"
#include "desk/core/session/first_download.h"
#include "desk/core/session/pulled_rows.h"
#include "desk/core/session/quiet_tx.h"
#include "desk/core/session/sync_run.h"
#include "desk/core/util/money.h"
#include "desk/core/util/user_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <exception>

namespace desk {

namespace {

// A first download that failed is tried again after this long.
constexpr int kFirstSyncRetryMs = 20'000;

// Marks a first download for as long as it runs, however it ends (while its part is there).
class WholeDownload
{
public:
    WholeDownload(DeskPull* pull, bool& flag)
        : m_pull(pull)
        , m_flag(flag)
    {
        m_flag = true;
    }
    ~WholeDownload()
    {
        if (m_pull)
            m_flag = false;
    }
    WholeDownload(const WholeDownload&) = delete;
    WholeDownload& operator=(const WholeDownload&) = delete;

private:
    QPointer<DeskPull> m_pull;
    bool& m_flag;
};

// The retry of a failed first download, as the timer starts it (not awaited).
QCoro::Task<void> retryFirstSync(QPointer<DeskPull> pull)
{
    if (!pull)
        co_return;
    try {
        co_await pull->firstSync();
    } catch (...) {
        // Recorded in firstSyncError; the next attempt is armed again.
    }
}

} // namespace

DeskPull::DeskPull(Desk& desk)
    : m_desk(desk)
{
}

DeskPull::~DeskPull() = default;

void DeskPull::setPulledRowsJob(const QString& owner, PulledRowsJob job)
{
    for (auto& [name, existing] : m_pulledRowsJobs) {
        if (name == owner) {
            existing = std::move(job);
            return;
        }
    }
    m_pulledRowsJobs.append({ owner, std::move(job) });
}

void DeskPull::_pulledRows(Tx& tx, const PulledRows& rows)
{
    for (const auto& [owner, job] : std::as_const(m_pulledRowsJobs)) {
        if (job)
            job(tx, rows);
    }
}

PulledRowsJob DeskPull::pulledRowsJob()
{
    if (m_wholeDownload || m_pulledRowsJobs.isEmpty())
        return {};
    return [this](Tx& tx, const PulledRows& rows) { _pulledRows(tx, rows); };
}

void DeskPull::_apply(const QString& table, const QVariantList& rows, const QVariantMap& children)
{
    if (const TableDef* def = Schema::table(table))
        pulled::applyTable(*m_desk.m_db, *def, rows, children, pulledRowsJob());
}

void DeskPull::_context(const QJsonObject& response, const QByteArray& raw)
{
    Desk& d = m_desk;
    LocalDb& db = *d.m_db;
    if (response.value(QStringLiteral("workspace")).isObject()) {
        const QVariantMap ws = response.value(QStringLiteral("workspace")).toObject().toVariantMap();
        d.setWorkspace(ws);
        db.putJson(QStringLiteral("workspace"), ws);
    }
    if (response.value(QStringLiteral("account")).isObject()) {
        d.m_account = response.value(QStringLiteral("account")).toObject().toVariantMap();
        // The screens offer the methods in the server's order, which only the raw text keeps.
        const QStringList order = pulled::keyOrder(raw, { QStringLiteral("account"), QStringLiteral("payment_methods") });
        if (!order.isEmpty())
            d.m_account.insert(QStringLiteral("payment_methods_order"), order);
        db.putJson(QStringLiteral("account"), d.m_account);
    }
    Money::setCurrency(d.currency());

    const QJsonValue members = response.value(QStringLiteral("members"));
    d.m_members = members.isArray() ? members.toArray().toVariantList() : QVariantList {};
    db.putJson(QStringLiteral("members"), QVariantMap { { QStringLiteral("list"), d.m_members } });

    if (d.signedIn() && d.m_stage == Stage::ready && !d.m_members.isEmpty()) {
        const QVariantMap* member = d.currentMember();
        const QVariant active = member ? member->value(QStringLiteral("is_active")) : QVariant();
        if (!member || (active.typeId() == QMetaType::Bool && !active.toBool())) {
            db.put(DeskLink::_pwKey(s(d.m_user.value(QStringLiteral("email")))), QVariant());
            const QString name = d.wsName().isEmpty() ? QStringLiteral("الصيدلية") : d.wsName();
            d.m_lockMessage = QStringLiteral("أُوقف دخولك إلى %1. راجع الصيدلي المسؤول.").arg(name);
            d.lock();
        }
    }

    const QJsonValue rates = response.value(QStringLiteral("rates"));
    db.putJson(QStringLiteral("rates"),
               QVariantMap { { QStringLiteral("list"), rates.isArray() ? rates.toArray().toVariantList() : QVariantList {} } });

    const QJsonValue drugs = response.value(QStringLiteral("drugs"));
    if (drugs.isArray() && !drugs.toArray().isEmpty())
        pulled::applyCatalogue(db, drugs.toArray());

    const QJsonValue deletions = response.value(QStringLiteral("deletions"));
    if (deletions.isArray() && !deletions.toArray().isEmpty()) {
        QStringList ours;
        for (const TableDef& t : Schema::forKind(d.kind()))
            ours << t.name;
        pulled::applyDeletions(db, deletions.toArray(), ours, pulledRowsJob());
    }
}

std::optional<QJsonObject> DeskPull::_applyPage(const QJsonObject& page, const QByteArray& raw, bool first)
{
    if (first)
        _context(page, raw);
    const QJsonValue rowsValue = page.value(QStringLiteral("rows"));
    const QJsonValue childrenValue = page.value(QStringLiteral("children"));
    const QJsonObject rows = rowsValue.isObject() ? rowsValue.toObject() : QJsonObject();
    const QJsonObject children = childrenValue.isObject() ? childrenValue.toObject() : QJsonObject();
    const PulledRowsJob after = pulledRowsJob();
    for (const TableDef& t : Schema::forKind(m_desk.kind())) {
        const QJsonValue list = rows.value(t.name);
        if (list.isArray() && !list.toArray().isEmpty())
            pulled::applyTable(*m_desk.m_db, t, list.toArray(), children, after);
    }
    const QJsonValue next = page.value(QStringLiteral("next"));
    return next.isObject() ? std::optional<QJsonObject>(next.toObject()) : std::nullopt;
}

void DeskPull::_showProgress(int pages, const std::optional<QJsonObject>& resume)
{
    const QList<TableDef>& tables = Schema::forKind(m_desk.kind());
    qsizetype position = tables.size();
    QString label = QStringLiteral("آخر البيانات");
    if (resume) {
        const QString at = resume->value(QStringLiteral("table")).toString();
        position = 0;
        for (qsizetype k = 0; k < tables.size(); ++k) {
            if (tables[k].name == at)
                position = k;
        }
        label = Schema::label(at);
    }
    const double share = tables.isEmpty() ? 1.0 : double(position) / double(tables.size());
    m_desk.m_progress = std::min(1.0, std::max(share, std::min(pages, 10) * 0.05));
    m_desk.m_progressLabel = label;
    emit m_desk.changed();
}

QCoro::Task<void> DeskPull::_pull(bool progress)
{
    Api* const api = m_desk.m_api.get();
    if (!api)
        co_return;
    const QPointer<DeskPull> self(this);
    const quint64 generation = m_desk.apiGeneration();
    const QString cursor = s(m_desk.m_db->get(QStringLiteral("cursor")));
    std::optional<QJsonObject> resume;
    bool first = true;
    int pages = 0;
    QString newCursor;
    // The client as the pull began: a page after it was replaced is never applied.
    auto ask = [api, cursor](const std::optional<QJsonObject>& at) {
        QVariantMap query;
        if (!cursor.isEmpty())
            query.insert(QStringLiteral("since"), cursor);
        if (at)
            query.insert(QStringLiteral("resume"), QString::fromUtf8(QJsonDocument(*at).toJson(QJsonDocument::Compact)));
        return api->getAnswer(QStringLiteral("changes"), query);
    };
    // The next page is asked for as soon as a page names it, before that page is
    // applied: the server makes it and it travels while this one is written. Pages
    // are still applied one at a time in their order, each in its own transaction;
    // when one fails, the pull ends and the page under way is dropped unread.
    std::optional<QCoro::Task<Api::Answer>> next(ask(std::nullopt));
    do {
        const Api::Answer answer = co_await std::move(*next);
        next.reset();
        if (!self)
            throw ApiSuperseded {}; // the session closed meanwhile
        m_desk._checkApi(generation); // pages of a link that is gone are never applied
        // A page that is no JSON object (a gateway page) is no answer: taken as
        // the last page it would move the cursor past pages never received.
        // The cursor itself is read from the first page only.
        if (!answer.isObject)
            throw ApiError(Api::connectFailedMessage(), 200, {}, true);
        if (first)
            newCursor = s(answer.object.value(QStringLiteral("cursor")).toVariant());
        const QJsonValue following = answer.object.value(QStringLiteral("next"));
        if (following.isObject())
            next.emplace(ask(following.toObject()));
        resume = _applyPage(answer.object, answer.raw, first);
        first = false;
        if (progress)
            _showProgress(++pages, resume);
    } while (resume);
    // Items (and any catalogue rows) the pages wrote: the counter's search then finds them
    // through the index, not by testing every noted row at each keystroke.
    m_desk.m_db->syncSearchIndexes();

    if (!newCursor.isEmpty())
        m_desk.m_db->put(QStringLiteral("cursor"), newCursor);
    m_desk.m_syncPart->announceStore();
}

QCoro::Task<void> DeskPull::firstSync()
{
    const BusyMark busy(m_desk);
    Desk& d = m_desk;
    if (d.m_firstSyncRunning)
        co_return; // the running download serves this request too
    const QPointer<DeskPull> self(this);
    _stopFirstSyncRetry();
    d.m_firstSyncRunning = true;
    d.m_firstSyncError.clear();
    d.m_progress = 0.0;
    d.m_progressLabel = QStringLiteral("تجهيز البيانات…");
    emit d.changed();
    const quint64 generation = d.apiGeneration();
    std::exception_ptr failure;
    QString reason;
    bool revoked = false;
    try {
        // Both leave a store that has gone as it is.
        const pulled::DownloadSettings settings(*d.m_db);
        pulled::DeferredIndexes indexes(*d.m_db, Schema::forKind(d.kind()));
        // Nothing here is this device's own yet: what derives from the rows is brought
        // in line once, over all of them, rather than after every page (whose indexes
        // are not there to read meanwhile).
        const WholeDownload whole(this, m_wholeDownload);
        co_await _pull(true);
        if (!self)
            co_return; // the session closed meanwhile
        indexes.build();
        if (!m_pulledRowsJobs.isEmpty()) {
            quietTx(*d.m_db, [&] {
                Tx tx(*d.m_db);
                PulledRows everything;
                everything.all = true;
                _pulledRows(tx, everything);
            });
        }
    } catch (const ApiSuperseded&) {
        failure = std::current_exception();
    } catch (const ApiError& e) {
        failure = std::current_exception();
        reason = e.message();
        revoked = e.status() == 401;
    } catch (const UserError& e) {
        failure = std::current_exception();
        reason = e.message();
    } catch (const std::exception& e) {
        failure = std::current_exception();
        reason = QStringLiteral("حدث خطأ غير متوقع: ") + QString::fromUtf8(e.what());
    } catch (...) {
        failure = std::current_exception();
        reason = QStringLiteral("حدث خطأ غير متوقع.");
    }
    if (!self)
        co_return; // the session closed meanwhile
    d.m_firstSyncRunning = false;
    if (failure && generation != d.apiGeneration()) {
        // Unlinked or linked anew meanwhile (its requests were cut): this
        // download belongs to nobody.
        d.m_progress.reset();
        emit d.changed();
        co_return;
    }
    if (failure) {
        // The setup screen shows the error; no progress bar is left standing.
        d.m_progress.reset();
        d.m_firstSyncError = reason;
        if (revoked) {
            d.m_linkPart->_unlinked();
        } else if (d.m_firstSyncPending && d.m_stage == Stage::setup) {
            // What is already here stays; the next attempt asks again from the
            // stored cursor (none before a first complete pull: from the start).
            if (!m_firstSyncTimer) {
                m_firstSyncTimer = std::make_unique<QTimer>();
                m_firstSyncTimer->setSingleShot(true);
                QObject::connect(m_firstSyncTimer.get(), &QTimer::timeout, this, [this] { _firstSyncRetryFired(); });
            }
            m_firstSyncTimer->start(kFirstSyncRetryMs);
        }
        emit d.changed();
        std::rethrow_exception(failure);
    }
    co_await d.m_noticesPart->loadNotices();
    if (!self)
        co_return;
    try {
        d.m_db->put(QStringLiteral("first_sync"), QVariant());
    } catch (...) {
        // The next start downloads once more; nothing is lost.
    }
    d.m_firstSyncPending = false;
    d.m_progress.reset();
    // After a restart in the middle of it nobody is signed in yet.
    d.m_stage = d.signedIn() ? Stage::ready : Stage::locked;
    d.m_syncPart->_startLoop();
    emit d.changed();
}

bool DeskPull::firstSyncRetryArmed() const { return m_firstSyncTimer && m_firstSyncTimer->isActive(); }

void DeskPull::_firstSyncRetryFired()
{
    _stopFirstSyncRetry();
    if (!m_desk.m_firstSyncPending || m_desk.m_stage != Stage::setup || m_desk.m_firstSyncRunning)
        return;
    retryFirstSync(this);
}

void DeskPull::_stopFirstSyncRetry()
{
    if (m_firstSyncTimer)
        m_firstSyncTimer->stop();
}

} // namespace desk
