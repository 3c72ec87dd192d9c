#include "services/CharmDefinition.hpp"
#include "platform/JsonReader.hpp"

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;

namespace {

QJsonObject baseCharm()
{
    return QJsonObject{{"id", "nazar"},         {"name", "Nazar"},       {"origin", "Anatolia"},
                       {"story", "Wards off."}, {"systemSymbol", "eye"}, {"ritualTitle", "Bless"},
                       {"collection", "World"}};
}

std::optional<CharmDefinition> decode(const QJsonObject& o)
{
    try {
        return CharmDefinition::fromJson(o);
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

} // namespace

TEST(CharmDefinitionTest, DecodesEveryFieldAndRoundTrips)
{
    QJsonObject o = baseCharm();
    o["assetName"] = "nazar";
    o["loopY"] = 0.1;
    o["massY"] = 0.6;
    o["art"] = "nazar.0123456789abcdef.png";
    o["fx"] = QJsonObject{{"v", 1}}; // keys that are not fields are ignored
    const auto d = decode(o);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->id, CharmID("nazar"));
    EXPECT_EQ(d->assetName, QString("nazar"));
    EXPECT_EQ(d->loopY, 0.1);
    EXPECT_EQ(d->art, QString("nazar.0123456789abcdef.png"));
    const auto again = decode(d->toJson());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *d);
    EXPECT_FALSE(d->toJson().contains("fx"));
}

TEST(CharmDefinitionTest, StrictDecodingTable)
{
    struct Row {
        const char* what;
        QString key;
        QJsonValue value; // Undefined removes the key
        bool decodes;
    };
    const Row rows[] = {
        {"missing origin", "origin", QJsonValue::Undefined, false},
        {"null origin", "origin", QJsonValue::Null, false},
        {"numeric name", "name", 3, false},
        {"object id", "id", QJsonObject{{"rawValue", "nazar"}}, false},
        {"string id", "id", "daruma", true},
        {"string loopY", "loopY", "0.1", false},
        {"null loopY", "loopY", QJsonValue::Null, true},
        {"null assetName", "assetName", QJsonValue::Null, true},
        {"numeric assetName", "assetName", 7, false},
        {"bool art", "art", true, false},
    };
    for (const Row& row : rows) {
        QJsonObject o = baseCharm();
        if (row.value.isUndefined())
            o.remove(row.key);
        else
            o[row.key] = row.value;
        EXPECT_EQ(decode(o).has_value(), row.decodes) << row.what;
    }
}

TEST(CharmDefinitionTest, ShapeUsesFractionsWhenPresent)
{
    QJsonObject o = baseCharm();
    EXPECT_EQ(decode(o)->shape(), (CharmShape{0.02, 0.5}));
    o["loopY"] = QJsonValue::Null;
    EXPECT_EQ(decode(o)->shape(), (CharmShape{0.02, 0.5}));
    o["loopY"] = 0;
    o["massY"] = 0.8;
    const auto d = decode(o);
    EXPECT_TRUE(d->loopY.has_value());
    EXPECT_EQ(d->shape(), (CharmShape{0.0, 0.8}));
}

TEST(CharmDefinitionTest, EqualityAndHashing)
{
    CharmDefinition a = *decode(baseCharm());
    CharmDefinition b = a;
    b.art = QString("nazar.0123456789abcdef.png");
    EXPECT_NE(a, b);

    a.loopY = 0.0;
    CharmDefinition c = a;
    c.loopY = -0.0;
    EXPECT_EQ(a, c);
    EXPECT_EQ(qHash(a), qHash(c));

    CharmDefinition n = a;
    n.massY = std::nan("");
    EXPECT_NE(n, n);

    // absent and present differ even where the present value is a default-looking one
    CharmDefinition absent = *decode(baseCharm());
    CharmDefinition zero = absent;
    zero.loopY = 0.0;
    EXPECT_NE(absent, zero);
}

TEST(CharmDefinitionTest, CharmIdIsABareString)
{
    EXPECT_EQ(CharmID::fromJson(QJsonValue("x")).rawValue, "x");
    EXPECT_THROW(CharmID::fromJson(QJsonValue(1)), JsonDecodeError);
    EXPECT_EQ(CharmID("Nazar") == CharmID("nazar"), false);
    EXPECT_EQ(CharmID("x").toJson(), QJsonValue("x"));
}
