#include "fx/CharmEffects.hpp"
#include "overlay/CharmCanvasView.hpp"
#include "support/CharmArt.hpp"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

std::unique_ptr<CharmCanvasView> candleCanvas(const char* fx, double* clock)
{
    CharmCanvasView::Sources sources = velmora::testing::testSources(velmora::testing::pendantArt());
    const QJsonObject description = QJsonDocument::fromJson(fx).object();
    sources.effects = [description](const CharmID&) { return std::optional<QJsonObject>(description); };
    auto canvas = std::make_unique<CharmCanvasView>(nullptr, sources);
    velmora::testing::hangCharm(*canvas, QStringLiteral("candle"));
    canvas->effects().ambience().setUptime([clock] { return *clock; });
    return canvas;
}

} // namespace

// A glow only recolours the art, so a resting charm keeps its body and shadow and redoes only the glow: every
// frame is still the picture a fresh canvas draws at that time. A blown-out flame erases art, so nothing is kept.
TEST(AmbienceCanvasTest, KeptBodyUnderAnimatedGlowsDrawsAsAFreshCanvas)
{
    for (const char* fx : {R"({"glows":[[0.5,0.5,0.3,1.5]],"glowColor":"#FF3030"})",
                           R"({"glows":[[0.5,0.5,0.3,1.5]],"flames":[[0.5,0.5,0.2]],"tap":"blow"})"}) {
        double clock = 10;
        auto kept = candleCanvas(fx, &clock);
        for (double ratio : {1.0, 2.0}) {
            clock = 10;
            const QImage early = velmora::testing::renderFrame(*kept, ratio);
            clock = 10.37;
            if (QByteArray(fx).contains("blow")) {
                ASSERT_TRUE(kept->effects().ambience().ritual());
            }
            const QImage later = velmora::testing::renderFrame(*kept, ratio);
            EXPECT_NE(early, later) << fx << ": the glow moved";

            double freshClock = 10.37;
            auto fresh = candleCanvas(fx, &freshClock);
            if (QByteArray(fx).contains("blow")) {
                freshClock = 10.37;
                ASSERT_TRUE(fresh->effects().ambience().ritual());
            }
            EXPECT_EQ(later, velmora::testing::renderFrame(*fresh, ratio)) << fx << " at ratio " << ratio;
            clock += 10; // past the ritual
        }
    }
}
