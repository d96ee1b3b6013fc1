#pragma once

#include "desk/core/api/api_error.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/text.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace desk {

template <class T>
class RemoteAnswer;
class RemoteCalls;
template <class T>
QCoro::Task<std::optional<RemoteAnswer<T>>> remoteCall(RemoteCalls* calls, QCoro::Task<T> call);

// The server calls a screen has under way (a child of the screen): pending() counts them,
// settled() is emitted when the last one has ended. A call is made with remoteCall.
class RemoteCalls : public QObject
{
    Q_OBJECT
public:
    explicit RemoteCalls(QWidget* screen)
        : QObject(screen)
        , m_screen(screen)
    {
    }

    int pending() const { return m_pending; }
    QWidget* screen() const { return m_screen; }

    // One call counted as under way for as long as it lives; harmless once the screen is gone.
    class Busy
    {
    public:
        Busy() = default;
        explicit Busy(RemoteCalls* calls)
            : m_calls(calls)
        {
            ++calls->m_pending;
        }
        Busy(Busy&& other) noexcept
            : m_calls(std::exchange(other.m_calls, nullptr))
        {
        }
        Busy& operator=(Busy&& other) noexcept
        {
            if (this != &other) {
                reset();
                m_calls = std::exchange(other.m_calls, nullptr);
            }
            return *this;
        }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;
        ~Busy() { reset(); }
        void reset()
        {
            if (RemoteCalls* calls = std::exchange(m_calls, nullptr).data(); calls && --calls->m_pending == 0)
                emit calls->settled();
        }

    private:
        QPointer<RemoteCalls> m_calls;
    };

    // Counts a span of work as under way (the screen's own steps around a call).
    [[nodiscard]] Busy busy() { return Busy(this); }

signals:
    void settled();

private:
    QWidget* m_screen;
    int m_pending = 0;
};

// The answer of one server call of a screen: the call's value, or the sentence of its failure.
// The call counts as under way for as long as the answer lives, so the screen's handling of
// it belongs to the call; done() ends that earlier.
template <class T>
class RemoteAnswer
{
public:
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    Value& operator*() { return *m_value; }
    const Value& operator*() const { return *m_value; }
    Value* operator->() { return &*m_value; }
    const Value* operator->() const { return &*m_value; }
    const QString& error() const { return m_error; }
    // Shows the failure in an error toast over the screen; true when there was one.
    bool toastFailure(QWidget* screen) const
    {
        if (ok())
            return false;
        toast(screen, m_error, true);
        return true;
    }
    void done() { m_busy.reset(); }

private:
    template <class U>
    friend QCoro::Task<std::optional<RemoteAnswer<U>>> remoteCall(RemoteCalls* calls, QCoro::Task<U> call);

    std::optional<Value> m_value;
    QString m_error;
    RemoteCalls::Busy m_busy;
};

// Awaits a server call of a screen, counted among its calls under way: an ApiError's
// message or another failure's sentence becomes the answer's error. Empty when the screen
// went while the call ran: the caller touches nothing of it then and just ends.
//     auto answer = co_await desk::remoteCall(m_calls, network.orders());
//     if (!answer)
//         co_return;
//     if (answer->toastFailure(this)) ...
template <class T>
QCoro::Task<std::optional<RemoteAnswer<T>>> remoteCall(RemoteCalls* calls, QCoro::Task<T> call)
{
    const QPointer<RemoteCalls> alive(calls);
    RemoteAnswer<T> answer;
    answer.m_busy = calls->busy();
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(call);
            answer.m_value.emplace();
        } else {
            answer.m_value.emplace(co_await std::move(call));
        }
    } catch (const ApiError& e) {
        answer.m_error = e.message();
    } catch (const std::exception& e) {
        answer.m_error = errorText(e);
    }
    if (!alive)
        co_return std::nullopt;
    co_return std::optional<RemoteAnswer<T>>(std::move(answer));
}

} // namespace desk
