// remoteCall: a screen's server call counted while under way, its failure as a sentence, and
// nothing touched once the screen is gone.
#include "desk/core/api/api_error.h"
#include "desk/ui/kit/remote_call.h"
#include "desk/ui/kit/tests/kit_fixture.h"

#include <QSignalSpy>
#include <stdexcept>

namespace {

// A call that ends when the test answers its gate: with the value, or with `failure` thrown.
QCoro::Task<int> gated(Pending<int> gate, std::function<void()> failure)
{
    const int v = co_await gate;
    if (failure)
        failure();
    co_return v;
}

QCoro::Task<> gatedVoid(Pending<int> gate)
{
    co_await gate;
}

// Runs one call of `calls` and keeps what came back.
QCoro::Task<> callAndKeep(RemoteCalls* calls, QCoro::Task<int> call, std::optional<std::optional<RemoteAnswer<int>>>* out, int* pendingAfter)
{
    auto answer = co_await remoteCall(calls, std::move(call));
    *pendingAfter = answer ? calls->pending() : -1;
    out->emplace(std::move(answer));
}

} // namespace

TEST_F(Kit, ARemoteCallCountsWhileItsAnswerIsHandledAndGivesTheValue)
{
    auto host = hostWindow();
    auto* calls = new RemoteCalls(host.get());
    QSignalSpy settled(calls, &RemoteCalls::settled);
    Pending<int> gate;
    std::optional<std::optional<RemoteAnswer<int>>> answer;
    int pendingAfter = 0;
    auto running = callAndKeep(calls, gated(gate, {}), &answer, &pendingAfter);
    EXPECT_EQ(calls->pending(), 1);
    EXPECT_EQ(settled.count(), 0);
    gate.resolver()(42);
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->has_value());
    EXPECT_TRUE((*answer)->ok());
    EXPECT_EQ(***answer, 42);
    // Still counted while the screen handles the answer; settled once it is done with it.
    EXPECT_EQ(pendingAfter, 1);
    EXPECT_EQ(calls->pending(), 1);
    (*answer)->done();
    EXPECT_EQ(calls->pending(), 0);
    EXPECT_EQ(settled.count(), 1);
    answer.reset();
    EXPECT_EQ(settled.count(), 1);
}

TEST_F(Kit, ARemoteCallsFailureIsASentenceAndCanBeToasted)
{
    auto host = hostWindow();
    auto* calls = new RemoteCalls(host.get());
    struct Case
    {
        std::function<void()> failure;
        QString sentence;
    };
    const QList<Case> cases = {
        { [] { throw ApiError(QStringLiteral("تعذّر الوصول إلى الخادم."), 0, {}, true); }, QStringLiteral("تعذّر الوصول إلى الخادم.") },
        { [] { throw UserError(QStringLiteral("الطلبية غير موجودة.")); }, QStringLiteral("الطلبية غير موجودة.") },
        { [] { throw std::runtime_error("Exception: no such table"); }, QStringLiteral("no such table") },
    };
    for (const Case& c : cases) {
        Pending<int> gate;
        std::optional<std::optional<RemoteAnswer<int>>> answer;
        int pendingAfter = 0;
        auto running = callAndKeep(calls, gated(gate, c.failure), &answer, &pendingAfter);
        gate.resolver()(1);
        ASSERT_TRUE(answer && *answer) << c.sentence.toStdString();
        EXPECT_FALSE((*answer)->ok());
        EXPECT_EQ((*answer)->error(), c.sentence);
        EXPECT_TRUE((*answer)->toastFailure(host.get()));
        QWidget* strip = currentToast(host.get());
        ASSERT_NE(strip, nullptr);
        EXPECT_EQ(strip->property("message").toString(), c.sentence);
        EXPECT_TRUE(strip->property("error").toBool());
        answer.reset();
        EXPECT_EQ(calls->pending(), 0);
    }
}

TEST_F(Kit, ARemoteCallWhoseScreenWentAnswersNothing)
{
    auto host = hostWindow();
    auto* screen = new QWidget(host.get());
    auto* calls = new RemoteCalls(screen);
    Pending<int> gate;
    std::optional<std::optional<RemoteAnswer<int>>> answer;
    int pendingAfter = 0;
    auto running = callAndKeep(calls, gated(gate, [] { throw ApiError(QStringLiteral("رفض الخادم.")); }), &answer, &pendingAfter);
    delete screen;
    gate.resolver()(1);
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->has_value()); // the screen went: nothing to show, no toast
    EXPECT_EQ(pendingAfter, -1);
    EXPECT_EQ(currentToast(host.get()), nullptr);

    // A call without a value counts and answers as well.
    auto* other = new RemoteCalls(host.get());
    Pending<int> voidGate;
    bool ok = false;
    auto runVoid = [](RemoteCalls* c, QCoro::Task<> call, bool* done) -> QCoro::Task<> {
        auto a = co_await remoteCall(c, std::move(call));
        *done = a && a->ok();
    };
    auto task = gatedVoid(voidGate);
    auto runningVoid = runVoid(other, std::move(task), &ok);
    EXPECT_EQ(other->pending(), 1);
    voidGate.resolver()(0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(other->pending(), 0);
}
