#include "services/StudioSettings.hpp"
#include "platform/JsonReader.hpp"

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora;

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan_ = std::numeric_limits<double>::quiet_NaN();

QList<CordStyle> builtIn()
{
    return StudioSettings::cordStyles({});
}

StudioSettings sanitized(StudioSettings s, const QList<CordStyle>& styles = builtIn())
{
    s.sanitize(styles);
    return s;
}

} // namespace

TEST(StudioSettingsTest, SanitizeTable)
{
    struct Row {
        const char* what;
        std::function<void(StudioSettings&)> edit;
        std::function<bool(const StudioSettings&)> check;
    };
    const Row rows[] = {
        {"cord -3", [](auto& s) { s.cord = -3; }, [](auto& s) { return s.cord == 0; }},
        {"cord 9", [](auto& s) { s.cord = 9; }, [](auto& s) { return s.cord == 5; }},
        {"absent style", [](auto& s) { s.cordStyle.reset(); }, [](auto& s) { return s.cordStyle == QString("silk"); }},
        {"unknown style", [](auto& s) { s.cordStyle = "gone"; },
         [](auto& s) { return s.cordStyle == QString("silk"); }},
        {"chain kept", [](auto& s) { s.cordStyle = "chain"; }, [](auto& s) { return s.cordStyle == QString("chain"); }},
        {"size 200", [](auto& s) { s.size = 200; }, [](auto& s) { return s.size == 190; }},
        {"size 50", [](auto& s) { s.size = 50; }, [](auto& s) { return s.size == 90; }},
        {"size inf", [](auto& s) { s.size = inf; }, [](auto& s) { return s.size == 148; }},
        {"size nan", [](auto& s) { s.size = nan_; }, [](auto& s) { return s.size == 148; }},
        {"length 1000", [](auto& s) { s.length = 1000; }, [](auto& s) { return s.length == 380; }},
        {"length nan", [](auto& s) { s.length = nan_; }, [](auto& s) { return s.length == 248; }},
        {"tag of four", [](auto& s) { s.tag = "ABCD"; }, [](auto& s) { return s.tag == "ABC"; }},
        {"four flags", [](auto& s) { s.tag = "🇯🇵🇮🇳🇹🇷🇪🇬"; }, [](auto& s) { return s.tag == "🇯🇵🇮🇳🇹🇷"; }},
        {"zoom 0.5", [](auto& s) { s.zoom = 0.5; }, [](auto& s) { return s.zoom == 1; }},
        {"zoom nan", [](auto& s) { s.zoom = nan_; }, [](auto& s) { return s.zoom == 1; }},
        {"cropX -0.2", [](auto& s) { s.cropX = -0.2; }, [](auto& s) { return s.cropX == 0; }},
        {"cropX -0", [](auto& s) { s.cropX = -0.0; }, [](auto& s) { return s.cropX == 0 && !std::signbit(s.cropX); }},
        {"cropX 1.7", [](auto& s) { s.cropX = 1.7; }, [](auto& s) { return s.cropX == 1; }},
        {"cropY nan", [](auto& s) { s.cropY = nan_; }, [](auto& s) { return s.cropY == 0.5; }},
        {"shape Heart", [](auto& s) { s.shape = "Heart"; }, [](auto& s) { return s.shape == "round"; }},
        {"shape cutout", [](auto& s) { s.shape = "cutout"; }, [](auto& s) { return s.shape == "cutout"; }},
        {"photo not uuid", [](auto& s) { s.photoID = "../../etc/passwd"; }, [](auto& s) { return !s.photoID; }},
        {"photo lower uuid", [](auto& s) { s.photoID = "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d"; },
         [](auto& s) { return s.photoID == QString("0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d"); }},
        {"photo braces", [](auto& s) { s.photoID = "{0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d}"; },
         [](auto& s) { return !s.photoID; }},
    };
    for (const Row& row : rows) {
        StudioSettings s;
        row.edit(s);
        const StudioSettings out = sanitized(s);
        EXPECT_TRUE(row.check(out)) << row.what;
        EXPECT_EQ(sanitized(out), out) << row.what << ": sanitizing twice changes nothing";
    }
}

TEST(StudioSettingsTest, CatalogCordStylesComeAndGo)
{
    BeadCord jade;
    jade.id = "jadeBeads";
    jade.name = "Jade beads";
    BeadCord shadow;
    shadow.id = "silk";
    shadow.name = "Catalog silk";
    const auto styles = StudioSettings::cordStyles({jade, shadow});
    ASSERT_EQ(styles.size(), 6);
    EXPECT_EQ(styles.at(0), (CordStyle{"silk", "Silk braid"}));
    EXPECT_EQ(styles.at(3), (CordStyle{"leather", "Leather lace"}));
    EXPECT_EQ(styles.at(4), (CordStyle{"jadeBeads", "Jade beads"}));
    EXPECT_EQ(styles.at(5), (CordStyle{"silk", "Catalog silk"}));

    StudioSettings s;
    s.cordStyle = "jadeBeads";
    EXPECT_EQ(sanitized(s, styles).cordStyle, QString("jadeBeads"));
    EXPECT_EQ(sanitized(s, builtIn()).cordStyle, QString("silk"));
    EXPECT_EQ(builtIn().size(), 4);
}

TEST(StudioSettingsTest, ColorClampsItsIndexWithoutChangingTheRecord)
{
    StudioSettings s;
    s.cord = 7;
    EXPECT_EQ(s.color(), QColor::fromRgbF(0.64f, 0.42f, 0.49f));
    EXPECT_EQ(s.cord, 7);
    s.cord = 0;
    EXPECT_EQ(s.color(), QColor::fromRgbF(0.70f, 0.59f, 0.40f));
    EXPECT_EQ(StudioSettings::colors().size(), 6);
    EXPECT_EQ(StudioSettings::colors().at(5), "Rose");
}

TEST(StudioSettingsTest, StrictJson)
{
    StudioSettings s = sanitized(StudioSettings{});
    s.photoID = "0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D";
    s.tag = "AB";
    const QJsonObject json = *s.toJson();
    EXPECT_EQ(StudioSettings::fromJson(json), s);

    QJsonObject noZoom = json;
    noZoom.remove("zoom");
    EXPECT_THROW(StudioSettings::fromJson(noZoom), JsonDecodeError);
    QJsonObject fractionalCord = json;
    fractionalCord["cord"] = 1.5;
    EXPECT_THROW(StudioSettings::fromJson(fractionalCord), JsonDecodeError);
    QJsonObject nullPhoto = json;
    nullPhoto["photoID"] = QJsonValue::Null;
    EXPECT_FALSE(StudioSettings::fromJson(nullPhoto).photoID);
    QJsonObject unsanitized = json;
    unsanitized["size"] = 1000;
    EXPECT_EQ(StudioSettings::fromJson(unsanitized).size, 1000) << "decoding does not correct";

    StudioSettings bad;
    bad.size = nan_;
    EXPECT_FALSE(bad.toJson());
    EXPECT_FALSE(StudioSettings{}.toJson()->contains("cordStyle"));
}

TEST(StudioSettingsTest, PresetJson)
{
    CharmPreset p{QUuid::createUuid(), "Mine", CharmID("daruma"), "🍀", sanitized(StudioSettings{})};
    const QJsonObject json = *p.toJson();
    const QString idText = json.value("id").toString();
    EXPECT_EQ(idText.size(), 36);
    EXPECT_EQ(idText, idText.toUpper());
    const CharmPreset back = CharmPreset::fromJson(json);
    EXPECT_EQ(back.id, p.id);
    EXPECT_EQ(back.charm, p.charm);
    EXPECT_EQ(back.studio, p.studio);

    QJsonObject badId = json;
    badId["id"] = "not-a-uuid";
    EXPECT_THROW(CharmPreset::fromJson(badId), JsonDecodeError);
    QJsonObject badCharm = json;
    badCharm["charm"] = 3;
    EXPECT_THROW(CharmPreset::fromJson(badCharm), JsonDecodeError);
}
