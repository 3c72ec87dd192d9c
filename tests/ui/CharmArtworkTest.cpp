#include "ui/CharmArtwork.hpp"

#include "models/AppModel.hpp"
#include "services/PhotoStore.hpp"
#include "support/TestViewServices.hpp"
#include "support/EnvironmentValue.hpp"
#include "support/TestAppModel.hpp"
#include "support/TestCatalog.hpp"
#include "ui/CharmPicture.hpp"
#include "ui/DownloadingArt.hpp"

#include <QJsonArray>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

QImage filled(QColor colour)
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12
           && std::abs(a.blue() - b.blue()) < 12 && a.alpha() > 240;
}

} // namespace

// Which picture a charm gets in the settings window, and the fallbacks when its own is missing.
TEST(CharmArtworkTest, EachCharmGetsItsPictureOrItsFallback)
{
    test::EnvironmentValue still("VELMORA_REDUCE_MOTION", "1");
    QTemporaryDir photos;
    ASSERT_TRUE(photos.isValid());
    PhotoStore::setFolder(photos.path());
    ASSERT_TRUE(filled(Qt::blue).save(photos.filePath("sky.png")));
    const QString photoID = PhotoStore::importPhoto(photos.filePath("sky.png"));

    test::TestAppModel::Setup setup;
    // The one charm whose art changes with the colour cycle, so the base colours show.
    setup.catalog = test::worldCatalog(QJsonArray{test::testCharm("nazar"), test::testCharm("photo", true),
                                                  test::testCharm("drishtiBommai", true), test::testCharm("emoji")});
    setup.art = {{"photo", filled(Qt::green)}, {"drishtiBommai", filled(Qt::red)}};
    test::TestAppModel env(setup);
    ASSERT_TRUE(env.isValid()) << qPrintable(env.error());
    AppModel& model = env.model();

    enum class Shows { emoji, colour, cord };
    const struct {
        const char* what;
        const char* charm;
        QString emoji;
        bool photo;
        Shows shows;
        QString text = {};
        QColor colour = {};
        int inset = 0;
    } rows[] = {
        {"the user's emoji", "emoji", QString::fromUtf8("🦊"), false, Shows::emoji, QString::fromUtf8("🦊")},
        {"an empty emoji is the clover", "emoji", QString(), false, Shows::emoji, QString::fromUtf8("🍀")},
        {"the framed photo, inset", "photo", QString(), true, Shows::colour, {}, Qt::blue, 10},
        {"no photo: the photo charm's art", "photo", QString(), false, Shows::colour, {}, Qt::green, 0},
        {"catalog art in its base colours", "drishtiBommai", QString(), true, Shows::colour, {}, Qt::red, 0},
        {"no art: the empty cord", "nazar", QString(), true, Shows::cord},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        model.setEmoji(row.emoji);
        model.editStudio([&](StudioSettings& s) { s.photoID = row.photo ? std::optional(photoID) : std::nullopt; });
        CharmArtwork art(test::testSwayClock());
        art.resize(200, 118);
        art.setCharm(model.catalog().definition(CharmID(row.charm)), model);
        art.show();
        CharmPicture* picture = art.picture();
        EXPECT_EQ(picture->geometry(), QRect(0, 0, 200, 118).adjusted(row.inset, row.inset, -row.inset, -row.inset));
        EXPECT_EQ(picture->showsEmoji(), row.shows == Shows::emoji);
        const QImage shot = art.grab().toImage();
        switch (row.shows) {
        case Shows::emoji:
            EXPECT_EQ(picture->emojiText(), row.text);
            EXPECT_EQ(picture->findChild<QLabel*>()->font().pixelSize(), CharmArtwork::emojiPixels);
            break;
        case Shows::colour:
            EXPECT_TRUE(picture->art()->hasImage());
            EXPECT_TRUE(near(shot.pixelColor(100, 59), row.colour)) << qPrintable(shot.pixelColor(100, 59).name());
            break;
        case Shows::cord:
            EXPECT_FALSE(picture->art()->hasImage());
            EXPECT_TRUE(picture->art()->showsCord());
            break;
        }
    }
    PhotoStore::setFolder(QString());
}
