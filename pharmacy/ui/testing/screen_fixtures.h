#pragma once
// What the pharmacy's screen tests share: waiting for the event loop, typing as a user
// does, and a signed-in pharmacy with a pinned clock, with a window for pages or with the
// theme applied for screens shown on their own.

#include "desk/core/platform/testing/signed_in_desk.h"
#include "desk/core/util/clock.h"
#include "desk/ui/theme/theme.h"
#include "pharmacy/core/pharmacy.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace pharmacy::testing {

// Turns the event loop until `done()` holds; false when `ms` pass first.
template <class F>
bool eventually(F done, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Types `text` into `w` key by key; characters without a key code (Arabic letters and
// digits) go as key events carrying their text.
inline void typeText(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(w, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Replaces what `edit` holds with `text`, typed.
inline void retype(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    typeText(edit, text);
}

// A signed-in pharmacy at 09:00 on 10 March 2026 and a shown window `size` big for the
// pages under test; what a test put into the window goes after it.
class PageTest : public ::testing::Test
{
protected:
    explicit PageTest(QSize size)
        : m_size(size)
    {
    }

    void SetUp() override
    {
        desk::Clock::pin(QDateTime(QDate(2026, 3, 10), QTime(9, 0), Qt::LocalTime));
        ph = std::make_shared<Pharmacy>(fx.desk());
        window.resize(m_size);
        window.show();
    }
    void TearDown() override
    {
        for (QWidget* w : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            delete w;
        ph.reset();
        desk::Clock::unpin();
    }

    desk::testing::SignedInDesk fx;
    std::shared_ptr<Pharmacy> ph;
    QWidget window;

private:
    QSize m_size;
};

// Noon on 10 March 2026, where NoonTest pins the clock.
inline const QDateTime kNoon(QDate(2026, 3, 10), QTime(12, 0), Qt::LocalTime);

// A signed-in pharmacy at kNoon, with the desk's theme applied, for screens shown as
// windows of their own. A test's TearDown deletes its screens first, then calls this one's:
// every top-level window left goes, then the pharmacy and the session.
class NoonTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { desk::applyDeskTheme(*qApp); }

    void SetUp() override
    {
        desk::Clock::pin(kNoon);
        fx = std::make_unique<desk::testing::SignedInDesk>();
        ph = std::make_shared<Pharmacy>(fx->desk());
    }
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            w->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ph.reset();
        fx.reset();
        desk::Clock::unpin();
    }

    std::unique_ptr<desk::testing::SignedInDesk> fx;
    std::shared_ptr<Pharmacy> ph;
};

} // namespace pharmacy::testing
