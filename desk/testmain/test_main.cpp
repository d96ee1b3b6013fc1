#include <QCoreApplication>
#include <gtest/gtest.h>

// Tests drive timers, network replies and coroutines, which need an event loop.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
