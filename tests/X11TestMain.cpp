#include "support/AudioCapture.hpp"
#include "support/XvfbFixture.hpp"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The main of the real-X test binaries: a private Xvfb with xcompmgr, started before the application object,
// so every test meets a real server with a compositing manager. Listing the tests needs no server.
int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;

    // Sound goes to a wave file, never to a device of the machine.
    velmora::test::AudioCapture::configureProcess();
    // No session bus for the real-X tests unless a test makes its own: with none set, libdbus would autolaunch
    // one per display, and the next test's server on the same display number would find that stale bus and wait
    // on it. An address that fails at once keeps every test, and every app it starts, off it.
    // A test that runs itself again inside a session bus of its own (VELMORA_TEST_OWN_BUS) keeps that one.
    if (!std::getenv("VELMORA_TEST_OWN_BUS"))
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-real-x-tests-have-no-session-bus", 1);

    velmora::test::XvfbFixture server;
    if (listing) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else {
        QString error;
        // The desktop tests name their setup; every other real-X test runs on a bare server with xcompmgr.
        const QString name = qEnvironmentVariable("VELMORA_TEST_DESKTOP");
        const auto desktop = velmora::test::TestDesktop::named(name.isEmpty() ? QStringLiteral("bare-xcompmgr") : name);
        if (!desktop) {
            std::fprintf(stderr, "no test desktop named %s\n", qPrintable(name));
            return 1;
        }
        // A test may ask for a screen of its own size ("WxHxD"), for a high-density run say.
        if (const QString screen = qEnvironmentVariable("VELMORA_TEST_SCREEN"); !screen.isEmpty())
            server.setScreen(screen);
        if (!server.start(*desktop, &error)) {
            std::fprintf(stderr, "real-X tests need Xvfb and the desktop %s: %s\n", qPrintable(desktop->name),
                         qPrintable(error));
            return 1;
        }
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    server.stop();
    return result;
}
