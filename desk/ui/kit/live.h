#pragma once

#include "desk/core/db/local_db.h"
#include "desk/core/db/reader.h"
#include "desk/core/util/user_error.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class QStackedLayout;

namespace desk {

class Spinner;

// The untyped half of Live: subscription, coalescing, load tickets and the view swap.
class LiveBase : public QWidget
{
    Q_OBJECT
public:
    // A burst of change announcements within this time makes one reload.
    static constexpr int kCoalesceMs = 40;

    ~LiveBase() override;

    // New inputs from a rebuild: a load starts only when `deps` differ from the
    // previous ones (length or any element, position by position). Until its answer, the
    // data shown (of the earlier inputs) is dimmed under the loading mark; should it fail,
    // the reason and a retry take its place.
    void setDeps(const QVariantList& deps);
    QVariantList deps() const { return m_deps; }

    // Starts a load now (also done on every change announcement).
    void reload();

    int loadsStarted() const { return m_ticket; }
    // Whether the newest load has not answered (nor failed) yet.
    bool loading() const { return m_answered != m_ticket; }
    bool subscribed() const { return bool(m_connection); }
    bool hasData() const { return m_hasData; }
    QWidget* content() const { return m_content; }

    // The message shown in place of the view when the first load failed, or the first
    // after new inputs (empty otherwise).
    QString errorShown() const;
    // Whether what is shown is of earlier inputs, dimmed under the loading mark.
    bool staleShown() const;

signals:
    // The newest load failed; what is on screen stays (before the first answer, an
    // error state with the message and a retry button). The text is for the user.
    void loadFailed(const QString& error);

protected:
    LiveBase(LocalDb* db, QVariantList deps, QWidget* parent);
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

    virtual void startLoad(int ticket) = 0;
    bool isCurrent(int ticket) const { return ticket == m_ticket; }
    void answered(int ticket);
    void setContent(QWidget* content);
    void failed(int ticket, const QString& error);

    QWidget* m_content = nullptr;
    bool m_hasData = false;
    QPointer<LocalDb> m_db;
    // The view's place in the store's worker queue: a newer load drops the older read.
    ReadLane m_lane;

private:
    void onChanged();
    void setStale(bool stale);

    QVariantList m_deps;
    QMetaObject::Connection m_connection;
    QTimer m_coalesce;
    int m_ticket = 0;
    int m_answered = 0;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_error = nullptr;
    bool m_stale = false;           // the data shown is of earlier inputs
    QWidget* m_staleMark = nullptr; // over the content while m_stale
};

// A view that reloads itself whenever the local database announces a change.
// `load` (a function returning T or QCoro::Task<T>) produces the data; `builder`
// makes the view from it: it gets the current view (null the first time) and may
// update and return it, or return a new one that replaces it. Until the first
// result a small spinner shows; afterwards the previous data stays while a reload
// runs (dimmed under the spinner when the inputs changed), and a slower, older load never
// overwrites a newer result (nor does its failure show). A load too slow for the painting path returns offThread(...): the read then
// runs on the store's worker (desk::Reader), and a newer load drops it.
template <class T>
class Live : public LiveBase
{
public:
    using Loader = std::function<QCoro::Task<T>()>;
    using Builder = std::function<QWidget*(const T& data, QWidget* current)>;

    template <class F>
    Live(LocalDb* db, F load, Builder builder, QVariantList deps = {}, QWidget* parent = nullptr)
        : LiveBase(db, std::move(deps), parent)
        , m_load(std::make_shared<Loader>(toLoader(std::move(load))))
        , m_builder(std::move(builder))
    {
    }

    // A new load function alone does not reload.
    template <class F>
    void setLoad(F load)
    {
        m_load = std::make_shared<Loader>(toLoader(std::move(load)));
    }
    void setBuilder(Builder builder) { m_builder = std::move(builder); }

    const std::optional<T>& data() const { return m_data; }

    // For a load function: runs fn(connection) on the store's worker and answers with
    // its result on this thread. Take what fn needs of the session beforehand, on this
    // thread, and capture it by value; fn must not touch widgets, the session or the
    // program's own store. The view's earlier read, if still waiting or running, is dropped.
    template <class F>
    QCoro::Task<T> offThread(F fn)
    {
        if (!m_db)
            throw UserError(Reader::failureText());
        return m_db->reader().read(std::move(fn), &m_lane);
    }

protected:
    void startLoad(int ticket) override { run(QPointer<Live>(this), m_load, ticket); }

private:
    template <class F>
    static Loader toLoader(F load)
    {
        if constexpr (std::is_same_v<std::invoke_result_t<F>, QCoro::Task<T>>) {
            return Loader(std::move(load));
        } else {
            auto fn = std::make_shared<F>(std::move(load));
            return [fn]() -> QCoro::Task<T> { co_return (*fn)(); };
        }
    }

    // Holds the loader for the whole run: the view may swap it or die meanwhile.
    static QCoro::Task<> run(QPointer<Live> self, std::shared_ptr<Loader> load, int ticket)
    {
        std::optional<T> value;
        QString error;
        try {
            value = co_await (*load)();
        } catch (const ReadDropped&) {
            // A newer load, the view's end or the store's took its place: nothing to show.
            co_return;
        } catch (const UserError& e) {
            error = e.message();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("تعذّر تحميل البيانات.");
        }
        if (!self)
            co_return;
        if (!value) {
            self->failed(ticket, error);
            co_return;
        }
        if (!self->isCurrent(ticket))
            co_return;
        self->answered(ticket);
        self->deliver(std::move(*value));
    }

    void deliver(T value)
    {
        m_data = std::move(value);
        m_hasData = true;
        if (m_builder)
            setContent(m_builder(*m_data, m_content));
    }

    std::shared_ptr<Loader> m_load;
    Builder m_builder;
    std::optional<T> m_data;
};

} // namespace desk
