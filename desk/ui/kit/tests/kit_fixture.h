#pragma once

// What the kit's tests share: the theme, top-level windows cleaned up after each test, typing
// and a shown, active window to host controls.
#include "desk/core/db/local_db.h"
#include "desk/core/db/reader.h"
#include "desk/core/platform/testing/wait.h"
#include "desk/core/text/gs1.h"
#include "desk/core/util/money.h"
#include "desk/core/util/user_error.h"
#include "desk/core/util/util.h"
#include "desk/ui/kit/kit.h"
#include "desk/ui/kit/pending.h"
#include "desk/ui/kit/tests/drawn_text.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStyle>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QEnterEvent>
#include <QInputMethodEvent>
#include <QShortcut>
#include <QTest>
#include <gtest/gtest.h>

#include <ostream>

using namespace desk;

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace kit_tests {

class Kit : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { applyDeskTheme(*qApp); }
    void TearDown() override
    {
        // Dialogs and toasts left open by a test must not leak into the next one.
        for (QWidget* w : QApplication::topLevelWidgets())
            w->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

inline bool waitFor(const std::function<bool()>& pred, int ms = 3000) { return QTest::qWaitFor(pred, ms); }

// Types any text, Arabic included, one key press per character.
inline void typeText(QWidget* w, const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Replaces the text of `edit`, typed.
inline void retypeInto(QLineEdit* edit, const char* text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// A shown, active top-level window to host kit controls.
inline std::unique_ptr<QWidget> hostWindow(int w = 900, int h = 600)
{
    auto host = std::make_unique<QWidget>();
    host->resize(w, h);
    host->show();
    host->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(host.get()));
    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == host.get(); }));
    return host;
}

} // namespace kit_tests

using namespace kit_tests;
