#include "desk/core/util/texts.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// Tests drive timers, network replies and coroutines, which need an event loop.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The program's own texts (counted nouns), as the application installs them at start.
    desk::installTexts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
