#include "fx/CharmEffects.hpp"

#include "overlay/CharmCanvasView.hpp"
#include "support/CharmArt.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonDocument>
#include <QPainter>

using namespace velmora;

namespace {

QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// A canvas whose catalog gives `description` as the effect description of every charm.
struct EffectsCanvas {
    explicit EffectsCanvas(std::optional<QJsonObject> description)
        : canvas(nullptr, [description] {
              auto s = velmora::testing::testSources(velmora::testing::pendantArt());
              s.effects = [description](const CharmID&) { return description; };
              return s;
          }())
    {
    }
    CharmCanvasView canvas;
};

TEST(CharmEffectsTest, ACharmWithoutDescriptionHasNoEffects)
{
    EffectsCanvas k(std::nullopt);
    CharmEffects& fx = k.canvas.effects();
    EXPECT_FALSE(fx.show().active());
    EXPECT_EQ(fx.show().room(), 0);
    EXPECT_FALSE(fx.ambience().animates());
    EXPECT_FALSE(fx.ambience().drawsOnArt());
    EXPECT_EQ(fx.ritual(), (CharmEffects::RitualAnswer{false, false}));
    // Steps and drawing leave everything idle and paint nothing.
    fx.step(10, false);
    fx.step(10.1, true);
    fx.resetTick();
    fx.step(20, true);
    QImage image(50, 50, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        fx.show().draw(p);
        fx.ambience().draw(p, QRectF(0, 0, 50, 50), 1);
    }
    EXPECT_EQ(image, [] {
        QImage clear(50, 50, QImage::Format_ARGB32_Premultiplied);
        clear.fill(Qt::transparent);
        return clear;
    }());
    EXPECT_FALSE(fx.show().active());
}

TEST(CharmEffectsTest, RitualAnswersFromTheDescription)
{
    struct Case {
        const char* json;
        CharmEffects::RitualAnswer answer;
    };
    const Case cases[] = {
        {R"({"show": {"room": 2}, "push": true})", {true, true}},
        {R"({"show": {}})", {true, false}},
        {R"({"show": {}, "push": false})", {true, false}},
        {R"({"show": "fuse", "push": true})", {false, true}}, // no show object: not the effects' own
        {R"({"v": 2, "show": {}, "push": true})", {false, false}}, // a later version counts as none
        {R"({"v": 1, "show": {}})", {true, false}},
    };
    for (const Case& c : cases) {
        EffectsCanvas k(object(c.json));
        EXPECT_EQ(k.canvas.effects().ritual(), c.answer) << c.json;
    }
}

TEST(CharmEffectsTest, TheCanvasCreatesItsEffectsOnce)
{
    EffectsCanvas k(std::nullopt);
    CharmEffects* first = &k.canvas.effects();
    EXPECT_EQ(&k.canvas.effects(), first);
    CharmDefinition other;
    other.id = CharmID(QStringLiteral("scarab"));
    k.canvas.setCharm(other);
    EXPECT_EQ(&k.canvas.effects(), first);
}

} // namespace
