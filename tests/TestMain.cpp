#include "support/AudioCapture.hpp"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

// One Qt application for every test binary; offscreen unless a test binary asks for a real display.
int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Before anything opens a sound device: tests write their sound to a file, never to the speakers.
    velmora::test::AudioCapture::configureProcess();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
