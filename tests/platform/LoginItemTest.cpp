/*
 * Drives the autostart login item through a real desktop entry in a temporary folder. Switching it
 * on writes the file, the state and the start command are read back, and switching it off deletes
 * the file again. Hand-written entries then show which contents count as on, and the quoting of a
 * command argument is checked on its own.
 */
#include "platform/LoginItem.hpp"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velmora;

TEST(LoginItemTest, AutostartEntryRoundTripsAwkwardPaths)
{
    QTemporaryDir dir;
    const QStringList executables{
        "/opt/Velmora/bin/velmora",
        "/home/ann/My Apps/Velmora \"beta\"/bin/velmora",
        "/home/o'neil/$HOME/back\\slash/100%/velmora",
        "/tmp/tab\there/`cmd`;rm -rf x/velmora",
    };
    for (const QString& exe : executables) {
        // The rounds share one entry path, and its autostart folder does not exist at first, so
        // switching on has to create it. The removal at the end of a round lets the next one begin
        // as off.
        AutostartLoginItem item(dir.filePath("autostart/velmora.desktop"), exe);
        EXPECT_FALSE(item.isEnabled());
        QString error;
        ASSERT_TRUE(item.setEnabled(true, &error)) << error.toStdString();
        EXPECT_TRUE(item.isEnabled());
        EXPECT_EQ(item.execArguments(), QStringList{exe}) << exe.toStdString();
        ASSERT_TRUE(item.setEnabled(false, &error));
        EXPECT_FALSE(item.isEnabled());
        EXPECT_FALSE(QFile::exists(item.entryPath()));
    }
}

TEST(LoginItemTest, HiddenOrUnparsableEntriesCountAsOff)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("velmora.desktop");
    AutostartLoginItem item(path, "/usr/bin/velmora");
    const auto write = [&](const QByteArray& text) {
        // The destructor closes and flushes the file when the lambda returns, so the next
        // isEnabled() sees the whole text.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    write("[Desktop Entry]\nType=Application\nExec=velmora\nHidden=true\n");
    EXPECT_FALSE(item.isEnabled());
    write("[Desktop Entry]\nType=Application\nExec=velmora\nHidden=false\n");
    EXPECT_TRUE(item.isEnabled());
    write("[Desktop Entry]\nType=Application\nExec=velmora\nX-GNOME-Autostart-enabled=false\n");
    EXPECT_FALSE(item.isEnabled());
    write("[Desktop Entry]\nType=Application\nExec=velmora\nX-GNOME-Autostart-enabled=true\n");
    EXPECT_TRUE(item.isEnabled());
    write("Type=Application\nExec=velmora\n");
    EXPECT_FALSE(item.isEnabled());
    write("[Desktop Entry]\nType=Application\n");
    EXPECT_FALSE(item.isEnabled());
    write("\x00\x01garbage");
    EXPECT_FALSE(item.isEnabled());
}

TEST(LoginItemTest, QuotingFollowsTheDesktopEntryRules)
{
    EXPECT_EQ(AutostartLoginItem::quoteExecArgument("/usr/bin/velmora"), "/usr/bin/velmora");
    EXPECT_EQ(AutostartLoginItem::quoteExecArgument("/a b/v"), "\"/a b/v\"");
    // The quote and the dollar sign each gain a backslash inside the outer quotes.
    EXPECT_EQ(AutostartLoginItem::quoteExecArgument("/a\"b/$x"), "\"/a\\\"b/\\$x\"");
    // A percent sign starts a field code in Exec, so a literal one is doubled; it needs no quotes.
    EXPECT_EQ(AutostartLoginItem::quoteExecArgument("/100%/v"), "/100%%/v");
}
