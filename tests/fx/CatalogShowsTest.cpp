/*
 * Plays every non-empty show in the source catalog on a ShowRig and checks that it ends, is heard
 * and leaves no loop sounding. The JSON read by catalogCharms feeds one loop that both runs the
 * shows and gathers the charm names, event kinds, fuses and variants it meets. The checks after
 * the loop compare those totals with fixed lists, so an edit to the catalog alone can make them
 * fail.
 */
#include "ShowTestRig.hpp"
#include "fx/ShowKeys.hpp"

#include <QFile>
#include <QJsonArray>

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
        // Variant events are folded into a copy for the tally of kinds; start still gets the
        // unchanged show.
        for (const QJsonValue& list : show["variants"].toArray())
            for (const QJsonValue& e : list.toArray())
                events.append(e);
        for (const QJsonValue& e : events)
            kinds.insert(e["do"].toString());
        EXPECT_TRUE(QFile::exists(qEnvironmentVariable("VELMORA_SOURCE_DIR") + "/catalog/art/" + id + ".svg")) << qPrintable(id);

        ShowRig rig;
        // The rig is reused, so runs two and three also prove that a finished show can start
        // again.
        for (int run = 0; run < 3; ++run) {
            ASSERT_TRUE(rig.show->start(show)) << qPrintable(id);
            int steps = 0;
            std::size_t most = 0;
            // The limit stops a show that does not end: 720 steps of 1/60 s make 12 s.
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
