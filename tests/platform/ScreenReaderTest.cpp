/*
 * Checks how the environment variable and the session bus together decide whether a screen reader
 * is on: 1 and 0 settle it, and other values leave it to the bus.
 */
#include "platform/ScreenReader.hpp"

#include <QDBusConnection>
#include <gtest/gtest.h>

using namespace velmora;

TEST(ScreenReaderTest, TheEnvironmentDecidesFirst)
{
    // Nothing listens at this path, so the connection is a dead one and the outcome does not
    // depend on the desktop running the test.
    const QDBusConnection noBus = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/velmora-test-bus"), QStringLiteral("velmora-no-bus"));
    ASSERT_FALSE(noBus.isConnected());
    qputenv("VELMORA_SCREEN_READER", "1");
    EXPECT_TRUE(screenReaderEnabled(noBus));
    EXPECT_TRUE(screenReaderEnabled());
    qputenv("VELMORA_SCREEN_READER", "0");
    EXPECT_FALSE(screenReaderEnabled(noBus));
    EXPECT_FALSE(screenReaderEnabled());
    qputenv("VELMORA_SCREEN_READER", "yes"); // not a recognised value: the bus decides
    EXPECT_FALSE(screenReaderEnabled(noBus));
    qunsetenv("VELMORA_SCREEN_READER");
    QDBusConnection::disconnectFromBus(QStringLiteral("velmora-no-bus"));
}

TEST(ScreenReaderTest, NoBusMeansNoScreenReader)
{
    qunsetenv("VELMORA_SCREEN_READER");
    // Connection names are shared across the process, so this test takes one of its own instead of
    // getting the other test's connection.
    const QDBusConnection noBus = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/velmora-test-bus"), QStringLiteral("velmora-no-bus-2"));
    EXPECT_FALSE(screenReaderEnabled(noBus));
    QDBusConnection::disconnectFromBus(QStringLiteral("velmora-no-bus-2"));
}
