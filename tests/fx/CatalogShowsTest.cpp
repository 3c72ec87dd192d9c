#include "ShowTestRig.hpp"
#include "fx/AmbienceKeys.hpp"
#include "fx/CharmAmbience.hpp"
#include "fx/CharmEffects.hpp"
#include "fx/ShowKeys.hpp"
#include "overlay/CharmCanvasView.hpp"
#include "overlay/OverlayPlacement.hpp"
#include "support/CharmArt.hpp"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QPainter>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::ShowRig;

namespace {

// A file that does not open fails the expectation and yields an empty array, so the comparison of
// names fails too.
QJsonArray catalogCharms()
{
    QFile file(qEnvironmentVariable("VELMORA_SOURCE_DIR") + QStringLiteral("/catalog/catalog.source.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object().value("charms").toArray();
}

} // namespace

// The catalog's show charms use every kind of event between them, and each of their shows plays, is heard and
// ends well within the cap.
TEST(CatalogShowsTest, TheShowCharmsPlayEveryKindAndEnd)
{
    const QStringList showCharms{"chakri",   "anar",     "pencilSparklers", "colourMatches",
                                 "rollCaps", "skyBurst", "dandiya",         "giftBox"};
    QSet<QString> kinds;
    bool fuse = false;
    bool variants = false;
    QStringList found;
    for (const QJsonValue& charm : catalogCharms()) {
        const QString id = charm["id"].toString();
        const QJsonObject show = charm["fx"]["show"].toObject();
        if (show.isEmpty())
            continue;
        found << id;
        fuse = fuse || show.contains("fuse");
        variants = variants || show.contains("variants");
        QJsonArray events = show["events"].toArray();
        for (const QJsonValue& list : show["variants"].toArray())
            for (const QJsonValue& e : list.toArray())
                events.append(e);
        for (const QJsonValue& e : events)
            kinds.insert(e["do"].toString());
        EXPECT_TRUE(QFile::exists(qEnvironmentVariable("VELMORA_SOURCE_DIR") + "/catalog/art/" + id + ".svg"))
            << qPrintable(id);

        ShowRig rig;
        for (int run = 0; run < 3; ++run) {
            ASSERT_TRUE(rig.show->start(show)) << qPrintable(id);
            int steps = 0;
            std::size_t most = 0;
            while (rig.show->active() && steps < 60 * 12) {
                rig.show->step(1.0 / 60);
                most = std::max(most, rig.show->particles().size());
                ++steps;
            }
            EXPECT_FALSE(rig.show->active()) << qPrintable(id) << " ends within 12 s";
            EXPECT_GT(most, 20u) << qPrintable(id);
            EXPECT_TRUE(rig.sounds->loopNames().isEmpty()) << qPrintable(id);
        }
        EXPECT_FALSE(rig.library.lookups.isEmpty()) << qPrintable(id) << " is heard";
    }
    EXPECT_EQ(QSet<QString>(found.begin(), found.end()), QSet<QString>(showCharms.begin(), showCharms.end()));
    const QStringList all{"sound", "loop",   "unloop", "kick", "glow", "ring", ShowKeys::blast, "pop", "bits",
                          "smoke", "flower", "comet",  "emit", "burn", "hold", "thrust",        "char"};
    for (const QString& kind : all)
        EXPECT_TRUE(kinds.contains(kind)) << qPrintable(kind);
    EXPECT_TRUE(fuse);
    EXPECT_TRUE(variants);
}

// A show keeps its whole flight inside the screen area the charm hangs in, clear of the top panel: the charm
// hangs at the top edge, so Sky Burst's comets must burst low enough for their sparks to stay in view.
TEST(CatalogShowsTest, SkyBurstStaysInsideTheScreenAreaOfACharmHungAtTheTop)
{
    QJsonObject charm;
    for (const QJsonValue& c : catalogCharms())
        if (c["id"].toString() == "skyBurst")
            charm = c.toObject();
    ASSERT_FALSE(charm.isEmpty());
    const QString bundle = qEnvironmentVariable("VELMORA_BUILD_DIR") + "/share/velmora/Velmora_Velmora.bundle";
    const QImage art(bundle + "/Charms/skyBurst.png");
    ASSERT_FALSE(art.isNull());
    CharmCanvasView::Sources sources = velmora::testing::testSources(art);
    const QJsonObject fx = charm["fx"].toObject();
    sources.effects = [fx](const CharmID&) { return std::optional<QJsonObject>(fx); };
    CharmDefinition d;
    d.id = CharmID("skyBurst");
    d.massY = charm["massY"].toDouble();

    // A 1280 x 800 screen under a 28-point panel, the charm hung as the desktop hangs it.
    const QRect screen(0, 0, 1280, 800);
    const QRectF area = placement::visibleArea(QRect(0, 28, 1280, 772), screen);
    ASSERT_EQ(area, QRectF(0, 28, 1280, 772));
    for (double size : {148.0, 190.0}) {
        CharmCanvasView canvas(nullptr, sources);
        canvas.resize(screen.size());
        canvas.visibleArea = area;
        canvas.setCharm(d);
        canvas.physics.layout({1280, 800}, size, placement::cordLengthFor(248, 800), 640, d.shape());
        ASSERT_TRUE(canvas.effects().ritual().own);
        double highest = 1e9;
        QImage burst;
        std::size_t most = 0;
        for (int frame = 1; frame < 60 * 8 && (frame < 3 || canvas.effects().show().active()); ++frame) {
            const double now = 100 + frame / 60.0;
            canvas.physics.tick(now);
            canvas.effects().step(now, canvas.physics.isStill());
            for (const FxShow::P& p : canvas.effects().show().particles()) {
                highest = std::min(highest, p.y);
                ASSERT_TRUE(area.contains(p.x, p.y)) << size << ": a particle at (" << p.x << ", " << p.y << ") at "
                                                     << canvas.effects().show().clock() << " s";
            }
            // The busiest moment above the charm, for a picture.
            std::size_t above = 0;
            for (const FxShow::P& p : canvas.effects().show().particles())
                above += p.y < canvas.physics.loopPoint().y;
            if (size == 148 && above > most) {
                most = above;
                burst = velmora::testing::renderFrame(canvas);
            }
        }
        EXPECT_FALSE(canvas.effects().show().active());
        EXPECT_LT(highest, canvas.physics.anchor.y + canvas.physics.restLength) << "the comets rise above the charm";
        if (!burst.isNull()) {
            QImage shot(burst.size(), QImage::Format_ARGB32_Premultiplied);
            shot.fill(QColor(40, 44, 60));
            QPainter p(&shot);
            p.fillRect(QRectF(0, 0, 1280, area.top()), QColor(20, 20, 24));
            p.drawImage(0, 0, burst);
            p.end();
            const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR") + "/test-artifacts";
            QDir().mkpath(folder);
            EXPECT_TRUE(shot.copy(340, 0, 600, 420).save(folder + "/sky-burst-at-the-top.png"));
        }
    }
}

// The rise a comet aims for: the burst's climb and 16 points of room are kept under the visible top.
TEST(CatalogShowsTest, CometRiseKeepsTheBurstUnderTheVisibleTop)
{
    const double reach = FxShow::burstRise(1);
    EXPECT_NEAR(reach, 72, 3) << "the fastest burst spark's climb";
    EXPECT_NEAR(FxShow::burstRise(2), 2 * reach, 0.5);
    struct Case {
        double y, top, wanted;
        bool bursts;
        double rise;
    } cases[] = {
        {400, 0, 220, false, 220},         // room to spare: the wanted rise
        {200, 0, 220, false, 184},         // up to 16 under the top
        {200, 28, 220, false, 156},        // ... of the visible area
        {200, 28, 220, true, 156 - reach}, // and the burst's climb under that
        {400, 0, 20, false, 30},           // at least 30 while the room allows
        {40, 0, 220, false, 24},           // no higher than the room
        {100, 28, 220, true, 0},           // no room at all: it does not rise
    };
    for (const Case& c : cases)
        EXPECT_NEAR(FxShow::cometRise(c.y, c.top, c.wanted, c.bursts, 1), c.rise, 1e-9)
            << c.y << " " << c.top << " " << c.bursts;
}

// Between them the catalog's charms use every engine that has a sound in the catalog, every ambience element,
// the shared mote lists, the per-point twinkle, every tap ritual and a ritual that keeps its swing.
TEST(CatalogShowsTest, EveryEngineElementAndRitualIsOnACharm)
{
    QStringList engines;
    for (const QString& file :
         QDir(qEnvironmentVariable("VELMORA_SOURCE_DIR") + "/catalog/sounds").entryList({"engine_*"}, QDir::Files))
        engines << file.mid(7).section('.', 0, 0);
    EXPECT_EQ(engines.size(), 13);

    QMap<QString, QStringList> uses;
    for (const QJsonValue& charm : catalogCharms()) {
        const QString id = charm["id"].toString();
        const QJsonObject fx = charm["fx"].toObject();
        if (fx.isEmpty())
            continue;
        if (fx.value("push").toBool())
            uses["push"] << id;
        const auto spec = CharmAmbience::Spec::read(fx);
        if (!spec)
            continue;
        const auto mark = [&](const char* what, bool on) {
            if (on)
                uses[QString::fromLatin1(what)] << id;
        };
        mark("flames", !spec->flames.isEmpty());
        mark("glows", !spec->glows.isEmpty());
        mark("steam", spec->steam.has_value());
        mark("incense", !spec->incense.isEmpty());
        mark("drip", spec->drip.has_value());
        mark("sand", spec->sand.has_value());
        mark("beam", spec->beam.has_value());
        mark("burner", spec->burner.has_value());
        mark("twinkle", spec->twinkle.has_value());
        mark("glints", spec->glints.has_value());
        mark("rays", spec->rays.has_value());
        mark("bubbles", spec->bubbles.has_value());
        mark("drops", spec->drops.has_value());
        mark("snow", spec->snow.has_value());
        mark("fireflies", spec->fireflies.has_value());
        mark("petals", spec->petals.has_value());
        mark("embers", spec->embers.has_value());
        mark("trail", spec->trail.has_value());
        mark("mist", spec->mist.has_value());
        mark("mirror", spec->mirror.has_value());
        mark("snow with fireflies", spec->snow && spec->fireflies);
        mark("petals with embers", spec->petals && spec->embers);
        if (spec->twinkle) {
            const QJsonValue mode = spec->twinkle->value("mode");
            mark("twinkle per point", mode != "chase" && mode != QString(AmbienceKeys::pulseMode));
        }
        if (spec->ritual)
            uses["tap " + *spec->ritual] << id;
        if (spec->vehicle) {
            uses["engine " + spec->vehicle->engine] << id;
            EXPECT_EQ(fx["rev"]["engine"].toString(), spec->vehicle->engine) << qPrintable(id) << ": a known engine";
            EXPECT_EQ(spec->vehicle->exhaust.has_value(), spec->vehicle->engine != "electric") << qPrintable(id);
            EXPECT_FALSE(spec->vehicle->lights.isEmpty()) << qPrintable(id);
        }
    }
    QStringList wanted{"flames",
                       "glows",
                       "steam",
                       "incense",
                       "drip",
                       "sand",
                       "beam",
                       "burner",
                       "twinkle",
                       "glints",
                       "rays",
                       "bubbles",
                       "drops",
                       "snow",
                       "fireflies",
                       "petals",
                       "embers",
                       "trail",
                       "mist",
                       "mirror",
                       "snow with fireflies",
                       "petals with embers",
                       "twinkle per point",
                       "push",
                       "tap blow",
                       "tap menorah",
                       "tap burner",
                       "tap gurgle",
                       "tap rev"};
    for (const QString& engine : engines) {
        EXPECT_TRUE(VehicleRev::feel(engine)) << qPrintable(engine) << " has a sound but no row";
        wanted << "engine " + engine;
    }
    for (const QString& what : wanted)
        EXPECT_TRUE(uses.contains(what)) << qPrintable(what) << " is on no charm";
}
