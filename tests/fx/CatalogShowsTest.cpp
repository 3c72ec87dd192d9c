#include "ShowTestRig.hpp"
#include "fx/AmbienceKeys.hpp"
#include "fx/CharmAmbience.hpp"
#include "fx/ShowKeys.hpp"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::ShowRig;

namespace {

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
    const QStringList showCharms{"chakri", "anar", "pencilSparklers", "colourMatches", "rollCaps",
                                 "skyBurst", "dandiya", "giftBox"};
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
        EXPECT_TRUE(QFile::exists(qEnvironmentVariable("VELMORA_SOURCE_DIR") + "/catalog/art/" + id + ".svg")) << qPrintable(id);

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
    const QStringList all{"sound", "loop", "unloop", "kick", "glow", "ring", ShowKeys::blast, "pop", "bits",
                          "smoke", "flower", "comet", "emit", "burn", "hold", "thrust", "char"};
    for (const QString& kind : all)
        EXPECT_TRUE(kinds.contains(kind)) << qPrintable(kind);
    EXPECT_TRUE(fuse);
    EXPECT_TRUE(variants);
}

// Between them the catalog's charms use every engine that has a sound in the catalog, every ambience element,
// the shared mote lists, the per-point twinkle, every tap ritual and a ritual that keeps its swing.
TEST(CatalogShowsTest, EveryEngineElementAndRitualIsOnACharm)
{
    QStringList engines;
    for (const QString& file : QDir(qEnvironmentVariable("VELMORA_SOURCE_DIR") + "/catalog/sounds")
                                   .entryList({"engine_*"}, QDir::Files))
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
    QStringList wanted{"flames", "glows", "steam", "incense", "drip", "sand", "beam", "burner", "twinkle", "glints",
                       "rays", "bubbles", "drops", "snow", "fireflies", "petals", "embers", "trail", "mist",
                       "mirror", "snow with fireflies", "petals with embers", "twinkle per point", "push",
                       "tap blow", "tap menorah", "tap burner", "tap gurgle", "tap rev"};
    for (const QString& engine : engines) {
        EXPECT_TRUE(VehicleRev::feel(engine)) << qPrintable(engine) << " has a sound but no row";
        wanted << "engine " + engine;
    }
    for (const QString& what : wanted)
        EXPECT_TRUE(uses.contains(what)) << qPrintable(what) << " is on no charm";
}
