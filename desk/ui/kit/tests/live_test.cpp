// Live views: coalesced reloads, newer answers first, failures, dimmed figures for new inputs, reads off the painting path.
#include "desk/ui/kit/tests/kit_fixture.h"
#include "desk/core/platform/testing/store_probe.h"

#include <functional>

namespace {

struct LiveFixture
{
    QTemporaryDir dir;
    std::unique_ptr<LocalDb> db;
    LiveFixture() { db = LocalDb::open(dir.path()); }
};

// A Live view's content: a label showing the number loaded (the same label kept on reloads).
QWidget* numberLabel(const int& n, QWidget* current)
{
    auto* label = current ? static_cast<QLabel*>(current) : new QLabel;
    label->setText(QString::number(n));
    return label;
}

// A load that waits until the test answers its gate (one gate a load; below 0: it fails).
auto gatedLoad(QList<Pending<int>>& gates)
{
    return [&gates]() -> QCoro::Task<int> {
        gates.append(Pending<int>());
        Pending<int> mine = gates.last();
        const int v = co_await mine;
        if (v < 0)
            throw UserError(QStringLiteral("تعذّر قراءة البيانات."));
        co_return v;
    };
}

} // namespace

TEST_F(Kit, LiveReloadsOnceForABurstOfChanges)
{
    LiveFixture f;
    ASSERT_TRUE(f.db);
    auto loads = std::make_shared<int>(0);
    auto* live = new Live<int>(
        f.db.get(), [loads] { return ++*loads; },
        numberLabel);
    EXPECT_EQ(*loads, 0) << "nothing loads before the view is shown";
    live->show();
    ASSERT_TRUE(waitFor([&] { return live->hasData(); }));
    EXPECT_EQ(*loads, 1);
    EXPECT_TRUE(live->subscribed());

    for (int k = 0; k < 6; ++k)
        f.db->touch();
    ASSERT_TRUE(waitFor([&] { return *loads == 2; }));
    QTest::qWait(LiveBase::kCoalesceMs * 4);
    EXPECT_EQ(*loads, 2);
    EXPECT_EQ(static_cast<QLabel*>(live->content())->text(), QStringLiteral("2"));

    // Equal deps do not reload; different ones do.
    live->setDeps({});
    EXPECT_EQ(*loads, 2);
    live->setDeps({ QStringLiteral("q"), 1 });
    EXPECT_EQ(*loads, 3);
    live->setDeps({ QStringLiteral("q"), 1 });
    EXPECT_EQ(*loads, 3);

    // Gone: no more loads on announcements.
    delete live;
    f.db->touch();
    QTest::qWait(LiveBase::kCoalesceMs * 4);
    EXPECT_EQ(*loads, 3);
}

TEST_F(Kit, LiveNeverLetsAnOlderLoadOverwriteANewerResult)
{
    LiveFixture f;
    QList<Pending<QString>> gates;
    auto* live = new Live<QString>(
        f.db.get(),
        [&gates]() -> QCoro::Task<QString> {
            gates.append(Pending<QString>());
            Pending<QString> mine = gates.last();
            co_return co_await mine;
        },
        [](const QString& text, QWidget* current) -> QWidget* {
            auto* label = current ? static_cast<QLabel*>(current) : new QLabel;
            label->setText(text);
            return label;
        });
    live->show();
    ASSERT_EQ(gates.size(), 1);
    live->reload();
    ASSERT_EQ(gates.size(), 2);

    gates[1].resolver()(QStringLiteral("new"));
    ASSERT_TRUE(live->hasData());
    EXPECT_EQ(static_cast<QLabel*>(live->content())->text(), QStringLiteral("new"));
    gates[0].resolver()(QStringLiteral("old"));
    EXPECT_EQ(static_cast<QLabel*>(live->content())->text(), QStringLiteral("new"));
    delete live;
}

TEST_F(Kit, LiveKeepsTheDataWhenALoadFails)
{
    LiveFixture f;
    bool fail = false;
    QString lastError;
    auto* live = new Live<int>(
        f.db.get(),
        [&]() -> int {
            if (fail)
                throw UserError(QStringLiteral("تعذّر قراءة البيانات."));
            return 7;
        },
        numberLabel);
    QObject::connect(live, &LiveBase::loadFailed, [&](const QString& e) { lastError = e; });
    live->show();
    ASSERT_TRUE(live->hasData());
    fail = true;
    live->reload();
    EXPECT_EQ(lastError, QStringLiteral("تعذّر قراءة البيانات."));
    EXPECT_EQ(static_cast<QLabel*>(live->content())->text(), QStringLiteral("7"));
    delete live;
}

TEST_F(Kit, LiveShowsNoFailureOfAnOlderLoad)
{
    LiveFixture f;
    QList<Pending<int>> gates;
    QStringList errors;
    auto* live = new Live<int>(
        f.db.get(),
        gatedLoad(gates),
        numberLabel);
    QObject::connect(live, &LiveBase::loadFailed, [&](const QString& e) { errors << e; });
    live->show();
    live->reload();
    ASSERT_EQ(gates.size(), 2);
    gates[1].resolver()(5);
    gates[0].resolver()(-1); // the first period's read failed after the second answered
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    EXPECT_TRUE(live->errorShown().isEmpty());
    EXPECT_EQ(static_cast<QLabel*>(live->content())->text(), QStringLiteral("5"));
    delete live;
}

// New inputs (a report's period): the earlier inputs' figures are dimmed under the spinner
// until the newest answer; an older answer arriving later is never shown; a failure puts
// the reason and a retry in place of figures that answer other inputs.
TEST_F(Kit, LiveDimsWhatAnsweredEarlierInputsUntilTheNewAnswer)
{
    LiveFixture f;
    QList<Pending<int>> gates;
    Live<int>* live = nullptr;
    live = new Live<int>(
        f.db.get(),
        gatedLoad(gates),
        numberLabel, { 1 });
    live->resize(400, 300);
    live->show();
    ASSERT_EQ(gates.size(), 1);
    EXPECT_FALSE(live->staleShown()) << "before the first answer the spinner alone shows";
    gates[0].resolver()(1);
    ASSERT_TRUE(live->hasData());
    EXPECT_FALSE(live->staleShown());

    live->setDeps({ 2 });
    live->setDeps({ 3 });
    ASSERT_EQ(gates.size(), 3);
    EXPECT_TRUE(live->staleShown());
    EXPECT_EQ(static_cast<QLabel*>(live->content())->text(), QStringLiteral("1"));
    // A change of the store meanwhile keeps the mark: what shows still answers "1".
    live->reload();
    ASSERT_EQ(gates.size(), 4);
    EXPECT_TRUE(live->staleShown());
    gates[3].resolver()(3);
    EXPECT_FALSE(live->staleShown());
    EXPECT_EQ(static_cast<QLabel*>(live->content())->text(), QStringLiteral("3"));
    gates[1].resolver()(2); // the older period answers late
    gates[2].resolver()(3);
    EXPECT_EQ(static_cast<QLabel*>(live->content())->text(), QStringLiteral("3"));
    EXPECT_FALSE(live->staleShown());

    // A reload for the same inputs keeps the figures as they are, undimmed.
    live->reload();
    EXPECT_FALSE(live->staleShown());
    gates.last().resolver()(3);

    live->setDeps({ 4 });
    EXPECT_TRUE(live->staleShown());
    gates.last().resolver()(-1);
    EXPECT_FALSE(live->staleShown());
    EXPECT_EQ(live->errorShown(), QStringLiteral("تعذّر قراءة البيانات."));
    EXPECT_FALSE(live->content()->isVisibleTo(live)) << "the figures of other inputs stay hidden";
    auto* retry = live->findChild<QPushButton*>(QStringLiteral("liveRetry"));
    ASSERT_NE(retry, nullptr);
    retry->click();
    gates.last().resolver()(4);
    EXPECT_TRUE(live->errorShown().isEmpty());
    EXPECT_TRUE(live->content()->isVisibleTo(live));
    EXPECT_EQ(static_cast<QLabel*>(live->content())->text(), QStringLiteral("4"));
    delete live;
}

TEST_F(Kit, LiveShowsAFirstFailureInPlaceOfTheSpinnerAndRetries)
{
    LiveFixture f;
    int failures = 1;
    auto* live = new Live<int>(
        f.db.get(),
        [&]() -> int {
            if (failures-- > 0)
                throw UserError(QStringLiteral("تعذّر قراءة البيانات."));
            return 7;
        },
        numberLabel);
    live->resize(400, 300);
    live->show();
    EXPECT_FALSE(live->hasData());
    EXPECT_EQ(live->errorShown(), QStringLiteral("تعذّر قراءة البيانات."));
    auto* retry = live->findChild<QPushButton*>(QStringLiteral("liveRetry"));
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->isVisibleTo(live));
    retry->click();
    ASSERT_TRUE(live->hasData());
    EXPECT_TRUE(live->errorShown().isEmpty());
    EXPECT_EQ(static_cast<QLabel*>(live->content())->text(), QStringLiteral("7"));
    delete live;
}

TEST_F(Kit, LiveReadsOffThePaintingPath)
{
    LiveFixture f;
    f.db->insert(QStringLiteral("ph_customers"), { { QStringLiteral("name"), QStringLiteral("سامر") } });
    // What the loader reads, changed by the test between reloads.
    std::function<double(LocalDb&)> read = [](LocalDb& r) { return desk::testing::rowCount(r, QStringLiteral("ph_customers")); };
    Live<double>* live = nullptr;
    live = new Live<double>(
        f.db.get(), [&] { return live->offThread([read](LocalDb& r) { return read(r); }); },
        [](const double& n, QWidget* current) -> QWidget* {
            auto* label = current ? static_cast<QLabel*>(current) : new QLabel;
            label->setText(QString::number(n));
            return label;
        });
    live->show();
    EXPECT_FALSE(live->hasData()) << "the answer comes from the worker, later";
    ASSERT_TRUE(waitFor([&] { return live->hasData(); }));
    EXPECT_EQ(static_cast<QLabel*>(live->content())->text(), QStringLiteral("1"));

    // A change of the store reloads through the worker too.
    f.db->insert(QStringLiteral("ph_customers"), { { QStringLiteral("name"), QStringLiteral("رنا") } });
    ASSERT_TRUE(waitFor([&] { return static_cast<QLabel*>(live->content())->text() == QStringLiteral("2"); }));

    // A failing read: the store's Arabic sentence, never SQLite's words.
    QStringList errors;
    QObject::connect(live, &LiveBase::loadFailed, [&](const QString& e) { errors << e; });
    read = [](LocalDb& r) { return desk::testing::rowCount(r, QStringLiteral("no_such_table")); };
    live->reload();
    ASSERT_TRUE(waitFor([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors, QStringList { Reader::failureText() });
    EXPECT_EQ(static_cast<QLabel*>(live->content())->text(), QStringLiteral("2"));

    // The view goes while its read runs: the read stops, nothing reaches the dead view.
    read = [](LocalDb& r) { return desk::testing::longRead(r); };
    live->reload();
    delete live;
    // Reads run in order: once a later one answered, the dropped one has ended.
    EXPECT_EQ(desk::testing::wait(f.db->reader().read([](LocalDb& r) { return desk::testing::constantRead(r, 3); })), 3);
}
