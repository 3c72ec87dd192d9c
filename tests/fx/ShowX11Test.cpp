#include "models/AppModel.hpp"
#include "overlay/OverlayCanvas.hpp"
#include "overlay/OverlayController.hpp"
#include "platform/SafeName.hpp"
#include "support/AudioCapture.hpp"
#include "support/OverlayScene.hpp"
#include "support/TestCatalog.hpp"
#include "support/XvfbFixture.hpp"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// The catalog's own chakri show and show sounds, on the overlay test scene.
TestAppModel::Setup chakriScene(const QString& folder, QString* error)
{
    TestAppModel::Setup setup;
    // The tests need this variable in the environment; left unset, the path starts at /catalog and
    // the open below reports the error.
    const QString source = qEnvironmentVariable("VELMORA_SOURCE_DIR") + QStringLiteral("/catalog");
    QFile file(source + QStringLiteral("/catalog.source.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("no catalog source");
        return setup;
    }
    // Just the fx object is taken from the catalog; the other fields stay those of the test charm.
    QJsonObject chakri = testCharm(QStringLiteral("chakri"), true);
    for (const QJsonValue& charm : QJsonDocument::fromJson(file.readAll()).object().value("charms").toArray())
        if (charm["id"] == QJsonValue("chakri"))
            chakri.insert("fx", charm["fx"]);
    if (!chakri.contains("fx"))
        *error = QStringLiteral("the catalog's chakri has no show");

    // Maps each sound name to its file key, so a copied file must be named with exactly the key
    // stored here.
    QJsonObject sounds;
    QDir().mkpath(folder + QStringLiteral("/app/Sounds"));
    for (const char* name : {"fizz", "bang", "pop", "burst", "chime"}) {
        QFile flac(source + QStringLiteral("/sounds/%1.flac").arg(QLatin1String(name)));
        if (!flac.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("no sound %1").arg(QLatin1String(name));
            continue;
        }
        const QByteArray bytes = flac.readAll();
        const QString key = makeFileKey(QLatin1String(name), bytes, QStringLiteral("flac"));
        QFile copy(folder + QStringLiteral("/app/Sounds/") + key);
        // A short write counts as a failure too. The file is flushed and closed when it goes out
        // of scope at the end of each pass.
        if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size())
            *error = QStringLiteral("the sounds could not be copied");
        sounds.insert(QLatin1String(name), key);
    }
    setup.catalog = worldCatalog(QJsonArray{testCharm(QStringLiteral("nazar"), true), chakri});
    setup.catalog.insert("sounds", sounds);
    setup.art.insert(QStringLiteral("chakri"), OverlayScene::discArt());
    setup.folder = folder;
    // Selects the chakri from the start, so the overlay hangs it without a change of charm.
    setup.stored = QJsonObject{{"selectedCharm", "chakri"}};
    return setup;
}

} // namespace

TEST(ShowX11Test, DoubleClickingTheChakriPlaysItsShowSeenAndHeardAndThenStops)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QString error;
    TestAppModel::Setup setup = chakriScene(folder.path(), &error);
    ASSERT_TRUE(error.isEmpty()) << qPrintable(error);
    OverlayScene scene;
    ASSERT_TRUE(scene.build(&error, std::move(setup))) << qPrintable(error);

    AudioCapture capture;
    QStringList chimes;
    OverlayController::Setup overlay = scene.setup(&chimes);
    overlay.canvas = makeOverlayCanvas(scene.model(), capture.engine());
    auto controller = std::make_unique<OverlayController>(scene.model(), std::move(overlay));
    ASSERT_EQ(controller->canvas().charm().id.rawValue, QStringLiteral("chakri"));
    controller->hide();
    controller->show(false); // no drop-in: the charm hangs at rest at once
    ASSERT_TRUE(waitUntil([&] { return !controller->isAnimating(); }, 60000));

    const Vec2 c = controller->canvas().physics().c;
    const QPoint centre = controller->screenGeometry().topLeft() + QPoint(qRound(c.x), qRound(c.y));
    const QRect area(centre - QPoint(160, 160), QSize(320, 320));
    const QImage before = grabScreen().copy(area);
    ASSERT_TRUE(clickAt(centre, 2));
    ASSERT_TRUE(waitUntil([&] { return controller->canvas().showActive(); }, 2000));
    EXPECT_FALSE(chimes.contains("ritual:chakri")) << "the show takes the ritual over";

    // The fuse, then the wheel: the picture around the charm keeps changing through the next second.
    int changedFrames = 0;
    for (int i = 0; i < 5; ++i) {
        settle(200); // samples across the second: the span itself is what is checked
        changedFrames += grabScreen().copy(area) != before ? 1 : 0;
    }
    EXPECT_GE(changedFrames, 4);

    // The show ends, the frame loop stops and the picture is the charm's own again.
    ASSERT_TRUE(waitUntil([&] { return !controller->canvas().showActive(); }, 8000));
    EXPECT_TRUE(waitUntil([&] { return !controller->isAnimating(); }, 20000)) << "the frame loop stops after the show";
    settle(700); // a span in which nothing may sound: the capture's trailing silence
    controller.reset();

    const CapturedSound sound = capture.finish();
    EXPECT_GT(sound.peak(), 0.05f) << "fizz, pop: the show is heard";
    EXPECT_GT(sound.soundingSpan(0.01f), 1.5) << "the fizz of the fuse and the wheel";
    EXPECT_GT(sound.trailingSilence(0.002f), 0.5) << "no loop is left running";
}
