#include "services/CatalogDocument.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

QJsonObject charm(const QString& id)
{
    return QJsonObject{{"id", id},
                       {"name", id},
                       {"origin", "o"},
                       {"story", "s"},
                       {"systemSymbol", "eye"},
                       {"ritualTitle", "Bless"},
                       {"collection", "World"}};
}

QJsonObject cord()
{
    return QJsonObject{{"id", "rudraksha"}, {"name", "Rudraksha"}, {"bead", 10},
                       {"gap", 4},          {"thread", "#553311"}, {"fallback", "#885533"}};
}

QJsonObject drop()
{
    return QJsonObject{{"id", "winter"},
                       {"title", "Winter"},
                       {"text", "New"},
                       {"featured", QJsonArray{"nazar"}},
                       {"charms", QJsonArray{"nazar"}}};
}

QJsonObject document()
{
    // The QJsonValue wrapper keeps both array levels. With a bare array as the only item in the
    // braces, a compiler may take it as a copy and give one flat array.
    return QJsonObject{{"collections", QJsonArray{QJsonValue(QJsonArray{"World", "World"})}},
                       {"charms", QJsonArray{charm("nazar")}}};
}

std::optional<CatalogDocument> read(const QJsonObject& o)
{
    return CatalogDocument::read(QJsonDocument(o).toJson());
}

} // namespace

TEST(CatalogDocumentTest, AcceptedOrRefusedAsAWhole)
{
    struct Row {
        const char* what;
        std::function<void(QJsonObject&)> edit;
        bool usable;
    };
    const Row rows[] = {
        {"minimal", [](QJsonObject&) {}, true},
        {"empty charms", [](QJsonObject& o) { o["charms"] = QJsonArray{}; }, false},
        {"no charms", [](QJsonObject& o) { o.remove("charms"); }, false},
        {"no collections", [](QJsonObject& o) { o.remove("collections"); }, false},
        {"collection entry not strings",
         [](QJsonObject& o) {
             o["collections"] = QJsonArray{QJsonValue(QJsonArray{"a", 1})};
         },
         false},
        {"collection entry not an array", [](QJsonObject& o) { o["collections"] = QJsonArray{"a"}; }, false},
        {"charm without origin",
         [](QJsonObject& o) {
             QJsonObject c = charm("x");
             c.remove("origin");
             o["charms"] = QJsonArray{charm("nazar"), c};
         },
         false},
        {"cords null", [](QJsonObject& o) { o["cords"] = QJsonValue::Null; }, true},
        {"cords empty", [](QJsonObject& o) { o["cords"] = QJsonArray{}; }, true},
        {"cord without fallback",
         [](QJsonObject& o) {
             QJsonObject c = cord();
             c.remove("fallback");
             o["cords"] = QJsonArray{c};
         },
         false},
        {"cord with numeric thread",
         [](QJsonObject& o) {
             QJsonObject c = cord();
             c["thread"] = 5;
             o["cords"] = QJsonArray{c};
         },
         false},
        {"drop without accent", [](QJsonObject& o) { o["drop"] = drop(); }, true},
        {"drop without featured",
         [](QJsonObject& o) {
             QJsonObject d = drop();
             d.remove("featured");
             o["drop"] = d;
         },
         false},
        {"drop null", [](QJsonObject& o) { o["drop"] = QJsonValue::Null; }, true},
        {"sounds not an object", [](QJsonObject& o) { o["sounds"] = 3; }, true},
    };
    for (const Row& row : rows) {
        QJsonObject o = document();
        row.edit(o);
        EXPECT_EQ(read(o).has_value(), row.usable) << row.what;
    }
    EXPECT_FALSE(CatalogDocument::read("[]"));
    EXPECT_FALSE(CatalogDocument::read("{\"charms\": "));
    EXPECT_FALSE(CatalogDocument::read(""));
}

TEST(CatalogDocumentTest, WhatIsAdopted)
{
    QJsonObject o = document();
    o["collections"] = QJsonArray{QJsonArray{"World", "World"}, QJsonArray{"one"}, QJsonArray{"a", "b", "c"},
                                  QJsonArray{"Planets", "Planets & moons"}};
    QJsonObject first = charm("nazar");
    first["fx"] = QJsonObject{{"show", "first"}};
    QJsonObject dup = charm("nazar");
    dup["fx"] = QJsonObject{{"show", "second"}};
    QJsonObject noFx = charm("daruma");
    noFx["fx"] = "not an object";
    o["charms"] = QJsonArray{first, dup, noFx};
    QJsonObject c = cord();
    c["spacer"] = "#ffffff";
    o["cords"] = QJsonArray{c};
    QJsonObject d = drop();
    d["accent"] = "Snow";
    o["drop"] = d;
    o["sounds"] = QJsonObject{{"fuse", "fuse.0123456789abcdef.m4a"}};

    const auto doc = read(o);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->drawers(), (QList<Drawer>{{"World", "World"}, {"Planets", "Planets & moons"}}));
    EXPECT_EQ(doc->charms.size(), 3);
    EXPECT_EQ(doc->effects.size(), 1);
    EXPECT_EQ(doc->effects.value(CharmID("nazar")).value("show").toString(), "first");
    ASSERT_TRUE(doc->cords);
    EXPECT_EQ(doc->cords->first().spacer, QString("#ffffff"));
    EXPECT_EQ(doc->cords->first().bead, 10.0);
    ASSERT_TRUE(doc->drop);
    EXPECT_EQ(doc->drop->accent, QString("Snow"));
    EXPECT_EQ(doc->sounds.value("fuse"), "fuse.0123456789abcdef.m4a");
}

TEST(CatalogDocumentTest, SoundsAreAllOrNothing)
{
    QJsonObject o = document();
    // One value that is not text drops the good sound too, but not the document or its charm.
    o["sounds"] = QJsonObject{{"fuse", "fuse.0123456789abcdef.m4a"}, {"pop", 3}};
    const auto doc = read(o);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->sounds.isEmpty());
    EXPECT_EQ(doc->charms.size(), 1);
}

TEST(CatalogDocumentTest, CordsAbsentNullAndEmpty)
{
    QJsonObject o = document();
    // Absent and null both give no cord list, while an empty array gives a list without cords.
    // Callers can tell the two apart.
    EXPECT_FALSE(read(o)->cords);
    o["cords"] = QJsonValue::Null;
    EXPECT_FALSE(read(o)->cords);
    o["cords"] = QJsonArray{};
    ASSERT_TRUE(read(o)->cords);
    EXPECT_TRUE(read(o)->cords->isEmpty());
}

TEST(CatalogDocumentTest, BeadCordEqualityCoversEveryField)
{
    const BeadCord a = BeadCord::fromJson(cord());
    BeadCord b = a;
    EXPECT_EQ(a, b);
    // Equal cords must hash alike, or they would not be found again in a QSet or QHash.
    EXPECT_EQ(qHash(a), qHash(b));
    b.spacer = QString("#000000");
    EXPECT_NE(a, b);
    // Starts again from the equal copy, so that the gap is the only difference.
    b = a;
    b.gap = 4.5;
    EXPECT_NE(a, b);
}

TEST(CatalogDocumentTest, ShownTextsAreCutToAGenerousLengthWhereTheyAreRead)
{
    const QString huge(3'000'000, u'n');
    // A surrogate pair across the limit is dropped whole, never split.
    const QString emoji = QString(CharmDefinition::maxLabelLength - 1, u'a') + QString::fromUtf8("\xF0\x9F\x8D\x80");
    QJsonObject c = charm("nazar");
    c.insert("name", huge);
    // This text is one unit over the limit: the letters fill all but one place and the emoji takes
    // two. A plain cut would keep half of the pair, so the result is one unit shorter than the
    // limit.
    c.insert("origin", emoji);
    c.insert("story", huge);
    c.insert("ritualTitle", huge);
    QJsonObject k = cord();
    k.insert("name", huge);
    QJsonObject d = drop();
    d.insert("title", huge);
    d.insert("text", huge);
    QJsonObject o = document();
    o.insert("charms", QJsonArray{c});
    o.insert("cords", QJsonArray{k});
    o.insert("drop", d);
    const auto doc = read(o);
    ASSERT_TRUE(doc);
    const CharmDefinition& charm = doc->charms.at(0);
    EXPECT_EQ(charm.name, huge.left(CharmDefinition::maxLabelLength));
    EXPECT_EQ(charm.origin, emoji.left(CharmDefinition::maxLabelLength - 1));
    // The story, like the drop's text, has a limit of its own, apart from the one for labels.
    EXPECT_EQ(charm.story.size(), CharmDefinition::maxStoryLength);
    EXPECT_EQ(charm.ritualTitle.size(), CharmDefinition::maxLabelLength);
    EXPECT_EQ(doc->cords->at(0).name.size(), CharmDefinition::maxLabelLength);
    EXPECT_EQ(doc->drop->title.size(), CharmDefinition::maxLabelLength);
    EXPECT_EQ(doc->drop->text.size(), CharmDefinition::maxStoryLength);
    // Ids are never cut: they must match as stored.
    EXPECT_EQ(charm.id.rawValue, "nazar");
}
