#pragma once

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace desk {

// An awaitable value that a callback delivers later (a dialog's answer):
// `co_await pending` suspends until `resolver()` is called; the first value wins.
template <class T>
class Pending
{
    struct State
    {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };

public:
    std::function<void(T)> resolver() const
    {
        return [state = m_state](T v) {
            if (state->value)
                return;
            state->value = std::move(v);
            if (auto h = std::exchange(state->waiter, {}))
                h.resume();
        };
    }
    bool await_ready() const noexcept { return m_state->value.has_value(); }
    void await_suspend(std::coroutine_handle<> h) noexcept { m_state->waiter = h; }
    T await_resume() { return *m_state->value; }

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace desk
