#pragma once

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

class LocalDb;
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
    // previous ones (length or any element, position by position).
    void setDeps(const QVariantList& deps);
    QVariantList deps() const { return m_deps; }

    // Starts a load now (also done on every change announcement).
    void reload();

    int loadsStarted() const { return m_ticket; }
    bool subscribed() const { return bool(m_connection); }
    bool hasData() const { return m_hasData; }
    QWidget* content() const { return m_content; }

signals:
    // A load that failed; what is on screen stays. The text is for the user.
    void loadFailed(const QString& error);

protected:
    LiveBase(LocalDb* db, QVariantList deps, QWidget* parent);
    void showEvent(QShowEvent* e) override;

    virtual void startLoad(int ticket) = 0;
    bool isCurrent(int ticket) const { return ticket == m_ticket; }
    void setContent(QWidget* content);
    void failed(int ticket, const QString& error);

    QWidget* m_content = nullptr;
    bool m_hasData = false;

private:
    void onChanged();

    QPointer<LocalDb> m_db;
    QVariantList m_deps;
    QMetaObject::Connection m_connection;
    QTimer m_coalesce;
    int m_ticket = 0;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_loading = nullptr;
};

// A view that reloads itself whenever the local database announces a change.
// `load` (a function returning T or QCoro::Task<T>) produces the data; `builder`
// makes the view from it: it gets the current view (null the first time) and may
// update and return it, or return a new one that replaces it. Until the first
// result a small spinner shows; afterwards the previous data stays while a reload
// runs, and a slower, older load never overwrites a newer result.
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
