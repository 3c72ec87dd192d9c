#include "ui/DownloadingArt.hpp"
#include "ui/SwayClock.hpp"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

QImage picture(QColor colour)
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

class ReduceMotion {
public:
    explicit ReduceMotion(const char* value) : old_(qgetenv("VELMORA_REDUCE_MOTION"))
    {
        qputenv("VELMORA_REDUCE_MOTION", value);
    }
    ~ReduceMotion() { qputenv("VELMORA_REDUCE_MOTION", old_); }

private:
    QByteArray old_;
};

class DownloadingArtTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        art.resize(60, 80);
        art.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&art));
    }

    SwayClock clock;
    DownloadingArt art{clock};
};

} // namespace

TEST_F(DownloadingArtTest, ArrivingArtFadesInFromAboveAndSettles)
{
    ReduceMotion off("0");
    int asked = 0;
    std::optional<QImage> onDisk;
    art.setImageSource([&] {
        ++asked;
        return onDisk;
    });
    art.grab();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(art.showsCord());
    EXPECT_FALSE(art.isAnimating());

    // The file arrives: the next look at the source finds it and the spring carries it in.
    onDisk = picture(Qt::red);
    art.reload();
    art.grab();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(art.hasImage());
    EXPECT_TRUE(art.isAnimating());
    EXPECT_LT(art.presence(), 0.5);
    // A springy settle: it overshoots its place before it rests.
    double top = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            top = std::max(top, art.presence());
            return !art.isAnimating();
        },
        4000));
    EXPECT_GT(top, 1.0);
    EXPECT_EQ(art.presence(), 1.0);
    EXPECT_FALSE(art.showsCord());
    const QImage settled = art.grab().toImage();
    EXPECT_EQ(settled.pixelColor(30, 40), QColor(Qt::red));
}

TEST_F(DownloadingArtTest, FirstPictureAndReplacementsShowAtOnce)
{
    ReduceMotion off("0");
    art.setImageSource([] { return std::optional<QImage>(picture(Qt::blue)); });
    art.grab();
    EXPECT_TRUE(art.hasImage());
    EXPECT_FALSE(art.isAnimating());
    art.setImage(picture(Qt::green));
    EXPECT_FALSE(art.isAnimating());
    EXPECT_EQ(art.grab().toImage().pixelColor(30, 40), QColor(Qt::green));

    // The image going away only fades out, and the cord comes back.
    art.setImage(std::nullopt);
    EXPECT_TRUE(art.isAnimating());
    EXPECT_TRUE(art.showsCord());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !art.isAnimating(); }, 4000));
    EXPECT_FALSE(art.hasImage());
    EXPECT_TRUE(art.showsCord());
}

TEST_F(DownloadingArtTest, ReduceMotionShowsTheArtAtOnce)
{
    ReduceMotion on("1");
    art.setImage(std::nullopt);
    art.grab();
    art.setImage(picture(Qt::red));
    EXPECT_FALSE(art.isAnimating());
    EXPECT_EQ(art.presence(), 1.0);
    EXPECT_EQ(art.grab().toImage().pixelColor(30, 40), QColor(Qt::red));
}

TEST_F(DownloadingArtTest, FitsTheImageKeepingItsShape)
{
    EXPECT_EQ(DownloadingArt::fittedRect(QSizeF(100, 50), QRectF(0, 0, 40, 80)), QRectF(0, 30, 40, 20));
    EXPECT_EQ(DownloadingArt::fittedRect(QSizeF(10, 20), QRectF(10, 0, 40, 40)), QRectF(20, 0, 20, 40));
    EXPECT_TRUE(DownloadingArt::fittedRect(QSizeF(0, 20), QRectF(0, 0, 40, 40)).isNull());
}

TEST(DownloadingArtLazyTest, PicturesOutOfSightAreNeverAsked)
{
    SwayClock clock;
    DownloadingArt hidden(clock);
    int asked = 0;
    hidden.setImageSource([&] {
        ++asked;
        return std::optional<QImage>();
    });
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, 0);
}
