#include "ui/DownloadingArt.hpp"
#include "ui/SwayClock.hpp"

#include "support/CharmArt.hpp"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;

namespace {

QImage picture(QColor colour)
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// Sets the variable for one scope and puts the former value back on destruction, so a test's
// choice does not reach the next test.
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
    // Damped at half of critical, it overshoots by about 16 percent.
    EXPECT_GT(top, 1.1);
    EXPECT_LT(top, 1.22);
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
    // The empty state has been painted already, so without the setting this picture would fade in
    // as in the first test.
    art.setImage(picture(Qt::red));
    EXPECT_FALSE(art.isAnimating());
    EXPECT_EQ(art.presence(), 1.0);
    EXPECT_EQ(art.grab().toImage().pixelColor(30, 40), QColor(Qt::red));
}

TEST_F(DownloadingArtTest, FitsTheImageKeepingItsShape)
{
    // The smaller ratio wins: 40 / 100 = 0.4 gives 40 by 20, centred at y = (80 - 20) / 2 = 30. In
    // the next line the scale is 2, and x = 10 + (40 - 20) / 2 = 20. A zero width has no ratio and
    // yields a null rectangle.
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

namespace {

// How much a pixel leans to red over the window's grey, and the ink of the cord over a stretch of a row.
int redness(const QImage& image, int x, int y)
{
    const QColor c = image.pixelColor(x, y);
    return c.red() - c.green();
}

int inkOfRow(const QImage& image, int y, int from, int to)
{
    const QColor background = image.pixelColor(2, y);
    int ink = 0;
    for (int x = from; x <= to; ++x)
        ink += std::abs(image.pixelColor(x, y).lightness() - background.lightness());
    return ink;
}

// Waits for the spring to pass through `low`..`high` and grabs the frame drawn at that presence.
bool grabBetween(DownloadingArt& art, double low, double high, QImage* shot, double* presence)
{
    const bool reached = QTest::qWaitFor([&] { return art.presence() > low && art.presence() < high; }, 4000);
    *presence = art.presence();
    *shot = art.grab().toImage();
    // No event ran between reading the spring and drawing: the frame shows that presence.
    return reached && art.presence() == *presence;
}

} // namespace

// The 40-point square fills the 60 x 80 frame as a 60-point square from y 10 to 70.
TEST_F(DownloadingArtTest, ArtArrivesFadingInAndSlidingDownIntoPlace)
{
    ReduceMotion off("0");
    std::optional<QImage> onDisk;
    art.setImageSource([&] { return onDisk; });
    art.grab();
    onDisk = picture(Qt::red);
    art.reload();
    art.grab();

    QImage shot;
    double p = 0;
    ASSERT_TRUE(grabBetween(art, 0.15, 0.8, &shot, &p));
    // 18 points above its place at the start, in place at the end.
    const double bottom = 70 - 18 * (1 - p);
    EXPECT_GT(redness(shot, 30, int(std::floor(bottom)) - 2), 30) << p;
    EXPECT_LT(redness(shot, 30, int(std::ceil(bottom)) + 1), 10) << p;
    // Half there is half seen: the grey still shows through the red.
    EXPECT_GT(shot.pixelColor(30, 40).green(), 40) << p;
    EXPECT_LT(shot.pixelColor(30, 40).green(), 220) << p;
}

TEST_F(DownloadingArtTest, LeavingArtOnlyFadesAndTheCordFadesBackIn)
{
    ReduceMotion off("0");
    art.setImage(std::nullopt);
    art.grab();
    // The cord alone: its ink above the picture's place, where it runs from the top.
    const int cordInk = inkOfRow(art.grab().toImage(), 5, 24, 36);
    ASSERT_GT(cordInk, 40);
    art.setImageSource([] { return std::optional<QImage>(picture(Qt::red)); });
    art.grab();
    ASSERT_TRUE(art.hasImage());
    ASSERT_FALSE(art.isAnimating());
    EXPECT_LT(inkOfRow(art.grab().toImage(), 5, 24, 36), cordInk / 4) << "the art hides the cord";

    art.setImage(std::nullopt);
    QImage shot;
    double p = 0;
    ASSERT_TRUE(grabBetween(art, 0.15, 0.9, &shot, &p));
    // Still in its place, down to its last row, while it fades...
    EXPECT_GT(redness(shot, 30, 69), 30) << p;
    EXPECT_GT(redness(shot, 30, 12), 30) << p;
    EXPECT_LT(redness(shot, 30, 73), 10) << p;
    // ...and the cord comes back as the art goes.
    const int ink = inkOfRow(shot, 5, 24, 36);
    EXPECT_GT(ink, cordInk * (1 - p) * 0.5) << p;
    EXPECT_LT(ink, cordInk * (1 - p) * 1.5 + 4) << p;
}

// The placeholder is on the shared frame clock only while it sways and is the thing shown.
TEST_F(DownloadingArtTest, TheCordSwaysOnTheClockOnlyWhileItIsShownAndMotionIsAllowed)
{
    {
        ReduceMotion on("1");
        DownloadingArt still(clock);
        still.resize(60, 80);
        still.setImage(std::nullopt);
        still.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&still));
        art.hide();
        EXPECT_FALSE(clock.running());
        // Hanging still: the picture is its own mirror image.
        EXPECT_LE(velmora::testing::mirrorGap(still.grab().toImage()), 4);
    }
    ReduceMotion off("0");
    art.show();
    art.setImage(std::nullopt);
    EXPECT_TRUE(clock.running());
    art.setImage(picture(Qt::red));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !art.isAnimating(); }, 4000));
    EXPECT_FALSE(clock.running());
}
