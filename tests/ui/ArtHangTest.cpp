#include "models/AppModel.hpp"
#include "platform/NotificationBus.hpp"
#include "platform/SafeName.hpp"
#include "services/CharmCatalog.hpp"
#include "support/TestAppModel.hpp"
#include "support/TestCatalog.hpp"
#include "support/TestHttpServer.hpp"
#include "support/XvfbFixture.hpp"
#include "support/TestViewServices.hpp"
#include "ui/ArtHang.hpp"
#include "ui/CollectionView.hpp"
#include "ui/CharmStrip.hpp"
#include "ui/DropSheet.hpp"
#include "ui/MenuBarPanel.hpp"
#include "ui/StudioPage.hpp"
#include "ui/PanelButton.hpp"

#include <QBuffer>
#include <QComboBox>
#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace velmora;

namespace {

QByteArray pngBytes()
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Nazar with its art in the bundle, hanging; the wind bell's art only on the host.
test::TestAppModel::Setup setup(const QUrl& server, const QString& bellKey)
{
    QJsonObject nazar = test::testCharm("nazar", true);
    QJsonObject bell = test::testCharm("windBell", true);
    bell.insert("name", "Wind Bell");
    bell.insert("art", bellKey);
    test::TestAppModel::Setup s;
    s.catalog = test::worldCatalog(QJsonArray{nazar, bell});
    QImage art(40, 40, QImage::Format_ARGB32_Premultiplied);
    art.fill(Qt::blue);
    s.art.insert("nazar", art);
    s.stored = QJsonObject{{"selectedCharm", "nazar"}, {"charmVisible", true}};
    s.server = server;
    return s;
}

} // namespace

TEST(ArtHangTest, TheCharmOnTheDesktopStaysUntilTheNewArtIsOnDisk)
{
    const QByteArray png = pngBytes();
    const QString key = makeFileKey("windBell", png, "png");
    const struct {
        const char* label;
        std::optional<test::TestHttpServer::Response> answer; // none: nothing listens
        bool arrives;
    } cases[] = {
        {"the host answers 404", test::TestHttpServer::Response{404, "not here"}, false},
        {"nothing answers", std::nullopt, false},
        {"the art arrives", test::TestHttpServer::Response{200, png, 50}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::TestHttpServer server;
        ASSERT_TRUE(server.isListening());
        if (c.answer)
            server.serve("/art/" + key, *c.answer);
        test::TestAppModel env(setup(c.answer ? server.root() : QUrl("http://127.0.0.1:9/"), key));
        ASSERT_TRUE(env.isValid()) << qPrintable(env.error());
        CollectionView page(env.model(), test::viewServices(), {});
        page.resize(1040, 700);
        page.setDrawer("World");
        page.browse(CharmID("windBell"));
        ASSERT_EQ(page.current()->id.rawValue, "windBell");

        QTest::mouseClick(page.hangButton(), Qt::LeftButton);
        // Nothing is hung before the art is there, and the page says so.
        EXPECT_EQ(env.model().selectedCharm().rawValue, "nazar");
        EXPECT_TRUE(page.hangNote()->isVisibleTo(&page));
        EXPECT_TRUE(page.hangNote()->text().contains("Wind Bell")) << qPrintable(page.hangNote()->text());
        EXPECT_TRUE(page.hangNote()->text().contains("downloading")) << qPrintable(page.hangNote()->text());

        ASSERT_TRUE(QTest::qWaitFor([&] { return !env.catalog().isFetching(key); }, 10'000));
        if (c.arrives) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return env.model().selectedCharm().rawValue == "windBell"; }, 5'000));
            EXPECT_FALSE(page.hangNote()->isVisibleTo(&page));
        } else {
            EXPECT_EQ(env.model().selectedCharm().rawValue, "nazar");
            EXPECT_TRUE(page.hangNote()->isVisibleTo(&page));
            EXPECT_TRUE(QTest::qWaitFor([&] { return page.hangNote()->text().contains("could not be downloaded"); }))
                << qPrintable(page.hangNote()->text());
        }
    }
}

// The host goes down: the first press fails, a second one within the pause asks again and shows its line again,
// and once the host is back a press hangs the charm. Automatic requests still wait out the pause.
TEST(ArtHangTest, EveryPressAnswersAfterAFailedDownload)
{
    const QByteArray png = pngBytes();
    const QString key = makeFileKey("windBell", png, "png");
    const QString path = "/art/" + key;
    test::TestHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.serve(path, png);
    test::TestAppModel env(setup(server.root(), key));
    ASSERT_TRUE(env.isValid()) << qPrintable(env.error());
    CollectionView page(env.model(), test::viewServices(), {});
    page.resize(1040, 700);
    page.setDrawer("World");
    page.browse(CharmID("windBell"));
    QLabel* note = page.hangNote();
    int failures = 0;
    QObject::connect(&env.catalog(), &CharmCatalog::downloadFailed, &page, [&] { ++failures; });
    const auto says = [note](const char* words) { return note->text().contains(words); };

    server.stop();
    QTest::mouseClick(page.hangButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return failures == 1 && says("could not be downloaded"); }, 10'000))
        << qPrintable(note->text());
    ASSERT_TRUE(env.catalog().retryAfter(key));
    const QDateTime pauseEnds = *env.catalog().retryAfter(key);
    // A picture asking for the file on its own waits out the pause.
    EXPECT_FALSE(env.catalog().artURL(env.catalog().definition(CharmID("windBell"))));
    EXPECT_FALSE(env.catalog().isFetching(key));

    // The second press asks again: its line goes away and comes back, and nothing is hung.
    QTest::mouseClick(page.hangButton(), Qt::LeftButton);
    EXPECT_TRUE(env.catalog().isFetching(key));
    EXPECT_FALSE(says("could not be downloaded")) << qPrintable(note->text());
    ASSERT_TRUE(QTest::qWaitFor([&] { return failures == 2 && says("could not be downloaded"); }, 10'000))
        << qPrintable(note->text());
    EXPECT_TRUE(note->isVisibleTo(&page));
    EXPECT_EQ(env.model().selectedCharm().rawValue, "nazar");
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    EXPECT_TRUE(page.grab().save(test::screenshotArtefact("hang-note-after-a-second-press-" + scale + "x.png")));

    // The host is back, still within the pause of the first failure: the next press hangs the charm.
    ASSERT_TRUE(server.resume());
    ASSERT_LT(QDateTime::currentDateTime(), pauseEnds);
    QTest::mouseClick(page.hangButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return env.model().selectedCharm().rawValue == "windBell"; }, 10'000));
    EXPECT_FALSE(note->isVisibleTo(&page));
    EXPECT_EQ(server.requests(path), 1);
    EXPECT_EQ(failures, 2);
}

// A press while the art still downloads gives the same line: it blinks, and no second request goes out.
TEST(ArtHangTest, APressWhileDownloadingShowsItsLineAgain)
{
    const QByteArray png = pngBytes();
    const QString key = makeFileKey("windBell", png, "png");
    test::TestHttpServer server;
    test::TestHttpServer::Response slow;
    slow.body = png;
    slow.delayMs = 3000;
    server.serve("/art/" + key, slow);
    test::TestAppModel env(setup(server.root(), key));
    ASSERT_TRUE(env.isValid()) << qPrintable(env.error());
    CollectionView page(env.model(), test::viewServices(), {});
    page.setDrawer("World");
    page.browse(CharmID("windBell"));
    QLabel* note = page.hangNote();
    QTest::mouseClick(page.hangButton(), Qt::LeftButton);
    const QString line = note->text();
    ASSERT_TRUE(line.contains("downloading")) << qPrintable(line);
    QTest::mouseClick(page.hangButton(), Qt::LeftButton);
    EXPECT_TRUE(note->text().trimmed().isEmpty()) << qPrintable(note->text());
    EXPECT_TRUE(note->isVisibleTo(&page));
    ASSERT_TRUE(QTest::qWaitFor([&] { return note->text() == line; }, 2'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return env.model().selectedCharm().rawValue == "windBell"; }, 10'000));
    EXPECT_EQ(server.totalRequests(), 1);
}

// A choice made while a charm's art downloads wins: on the same page, or on another page, even the choice of the
// charm already hanging.
TEST(ArtHangTest, AChoiceMadeMeanwhileWinsOverTheOneStillDownloading)
{
    const QByteArray png = pngBytes();
    const QString key = makeFileKey("windBell", png, "png");
    for (const bool otherPage : {false, true}) {
        SCOPED_TRACE(otherPage ? "on another page" : "on the same page");
        test::TestHttpServer server;
        server.serve("/art/" + key, test::TestHttpServer::Response{200, png, 200});
        test::TestAppModel env(setup(server.root(), key));
        ASSERT_TRUE(env.isValid()) << qPrintable(env.error());
        CollectionView page(env.model(), test::viewServices(), {});
        page.setDrawer("World");
        page.browse(CharmID("windBell"));
        QTest::mouseClick(page.hangButton(), Qt::LeftButton);
        ASSERT_TRUE(env.catalog().isFetching(key));
        ArtHang panel(env.model(), NotificationBus::shared(), nullptr, false);
        if (otherPage) {
            panel.hang(env.catalog().definition(CharmID("nazar")));
        } else {
            page.browse(CharmID("nazar"));
            page.hang(*page.current());
        }
        EXPECT_FALSE(page.hangNote()->isVisibleTo(&page));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !env.catalog().isFetching(key); }, 10'000));
        QCoreApplication::processEvents();
        EXPECT_EQ(env.model().selectedCharm().rawValue, "nazar");
        EXPECT_FALSE(page.hangNote()->isVisibleTo(&page)) << qPrintable(page.hangNote()->text());
    }
}

TEST(ArtHangTest, TheDropSheetStaysOpenAndSaysWhyUntilTheArtIsThere)
{
    const QByteArray png = pngBytes();
    const QString key = makeFileKey("windBell", png, "png");
    const struct {
        const char* label;
        test::TestHttpServer::Response answer;
        bool arrives;
    } cases[] = {
        {"the host answers 404", {404, "not here"}, false},
        {"the art arrives", {200, png, 50}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::TestHttpServer server;
        server.serve("/art/" + key, c.answer);
        test::TestAppModel::Setup s = setup(server.root(), key);
        s.catalog.insert("drop", QJsonObject{{"id", "d1"},
                                             {"title", "New"},
                                             {"text", "Text"},
                                             {"featured", QJsonArray{"windBell"}},
                                             {"charms", QJsonArray{"windBell"}}});
        test::TestAppModel env(std::move(s));
        ASSERT_TRUE(env.isValid()) << qPrintable(env.error());
        int dismissed = 0;
        DropSheet sheet(env.model(), test::viewServices(), {}, [&] { ++dismissed; });
        ASSERT_EQ(sheet.shownFeatured().size(), 1);

        QTest::mouseClick(sheet.hangButton(), Qt::LeftButton);
        EXPECT_EQ(env.model().selectedCharm().rawValue, "nazar");
        EXPECT_EQ(dismissed, 0);
        EXPECT_TRUE(sheet.hangNote()->isVisibleTo(&sheet));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !env.catalog().isFetching(key); }, 10'000));
        QCoreApplication::processEvents();
        if (c.arrives) {
            EXPECT_EQ(env.model().selectedCharm().rawValue, "windBell");
            EXPECT_EQ(dismissed, 1);
            EXPECT_FALSE(sheet.hangNote()->isVisibleTo(&sheet));
        } else {
            EXPECT_EQ(env.model().selectedCharm().rawValue, "nazar");
            EXPECT_EQ(dismissed, 0);
            EXPECT_TRUE(sheet.hangNote()->isVisibleTo(&sheet));
            EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.hangNote()->text().contains("could not be downloaded"); }))
                << qPrintable(sheet.hangNote()->text());
        }
    }
}

TEST(ArtHangTest, ThePanelAndTheStudioChangeTheCharmOnlyOnceItsArtIsThere)
{
    const QByteArray png = pngBytes();
    const QString key = makeFileKey("windBell", png, "png");
    // Where the choice is made: the charm is chosen there, and its note label.
    struct Surface {
        std::unique_ptr<QWidget> widget;
        std::function<void()> choose;
        QLabel* note = nullptr;
    };
    const struct {
        const char* label;
        std::function<Surface(AppModel&)> make;
    } surfaces[] = {
        {"the panel's strip",
         [](AppModel& model) {
             auto* panel = new MenuBarPanel(model, test::viewServices(), {});
             return Surface{std::unique_ptr<QWidget>(panel),
                            [panel] { emit panel->strip()->tilePressed(CharmID("windBell")); }, panel->hangNote()};
         }},
        {"the studio's picker",
         [](AppModel& model) {
             auto* studio = new StudioPage(model, test::viewServices());
             return Surface{std::unique_ptr<QWidget>(studio),
                            [studio] {
                                QComboBox* picker = studio->charmPicker();
                                const int index = picker->findData("windBell");
                                ASSERT_GE(index, 0);
                                picker->setCurrentIndex(index);
                                emit picker->activated(index);
                            },
                            studio->hangNote()};
         }},
    };
    for (const auto& surface : surfaces) {
        for (const bool arrives : {false, true}) {
            SCOPED_TRACE(surface.label);
            SCOPED_TRACE(arrives ? "the art arrives" : "the host answers 404");
            test::TestHttpServer server;
            server.serve("/art/" + key, arrives ? test::TestHttpServer::Response{200, png, 50}
                                                : test::TestHttpServer::Response{404, "not here"});
            test::TestAppModel::Setup s = setup(server.root(), key);
            s.stored.insert("charmVisible", false);
            test::TestAppModel env(std::move(s));
            ASSERT_TRUE(env.isValid()) << qPrintable(env.error());
            Surface on = surface.make(env.model());
            int toggles = 0;
            QObject context;
            QObject::connect(&NotificationBus::shared(), &NotificationBus::posted, &context,
                             [&](Notification n) { toggles += n == Notification::toggleCharmVisibility; });
            on.choose();
            EXPECT_EQ(env.model().selectedCharm().rawValue, "nazar");
            EXPECT_TRUE(on.note->isVisibleTo(on.widget.get()));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !env.catalog().isFetching(key); }, 10'000));
            QCoreApplication::processEvents();
            EXPECT_EQ(env.model().selectedCharm().rawValue, arrives ? "windBell" : "nazar");
            EXPECT_EQ(on.note->isVisibleTo(on.widget.get()), !arrives);
            // These only choose: a hidden charm is not asked to show.
            EXPECT_EQ(toggles, 0);
        }
    }
}

TEST(ArtHangTest, TheStudiosPickerStaysOnTheCharmThatHangs)
{
    const QString key = makeFileKey("windBell", pngBytes(), "png");
    test::TestHttpServer server;
    server.serve("/art/" + key, test::TestHttpServer::Response{404, "not here"});
    test::TestAppModel env(setup(server.root(), key));
    ASSERT_TRUE(env.isValid()) << qPrintable(env.error());
    StudioPage studio(env.model(), test::viewServices());
    QComboBox* picker = studio.charmPicker();
    const int index = picker->findData("windBell");
    ASSERT_GE(index, 0);
    picker->setCurrentIndex(index);
    emit picker->activated(index);
    QCoreApplication::processEvents();
    EXPECT_EQ(picker->currentData().toString(), "nazar");
}
