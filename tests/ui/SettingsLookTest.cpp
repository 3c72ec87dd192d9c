// How the settings window's pieces are drawn: symbols, shadows, emoji, the locket in a small frame and the
// preview's focus ring.
#include "models/AppModel.hpp"
#include "services/CharmAssetProvider.hpp"
#include "services/CharmCatalog.hpp"
#include "support/TestAppModel.hpp"
#include "ui/CharmArtwork.hpp"
#include "ui/CharmPicture.hpp"
#include "ui/CollectionView.hpp"
#include "ui/LiveCharm.hpp"
#include "ui/SettingsView.hpp"
#include "ui/SwayClock.hpp"

#include <QFocusEvent>
#include <QJsonArray>
#include <QTest>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

int darkness(const QImage& image, int x, int y, const QColor& ground)
{
    const QColor c = image.pixelColor(x, y);
    return std::max(0, ground.lightness() - c.lightness());
}

} // namespace

TEST(SettingsLook, EverySidebarRowAndButtonHasItsOwnSymbol)
{
    QStringList symbols{SettingsView::studioSymbol, SettingsView::settingsSymbol, "arrow.down.to.line", "checkmark",
                        "envelope.badge"};
    for (const QString& drawer : SettingsView::iconTableDrawers())
        symbols << SettingsView::icon(drawer);
    const test::TestAppModel env(test::TestAppModel::bundledCatalog({}));
    ASSERT_TRUE(env.isValid());
    for (const Drawer& drawer : const_cast<test::TestAppModel&>(env).catalog().drawers())
        symbols << SettingsView::icon(drawer.id);
    EXPECT_EQ(SettingsView::iconTableDrawers().size(), 27);
    for (const QString& symbol : symbols) {
        EXPECT_TRUE(CharmAssetProvider::hasSymbol(symbol)) << qPrintable(symbol);
        // Drawn, tinted: some pixels carry the tint.
        const QImage image = CharmAssetProvider::symbolImage(symbol, 16, QColor(0xB0445C), 2);
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                inked += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(inked, 20) << qPrintable(symbol);
    }
}

TEST(SettingsLook, AnEmojiIsDrawnInColour)
{
    SwayClock clock;
    CharmPicture picture(clock, 64);
    picture.resize(120, 118);
    CharmDefinition emoji;
    emoji.id = CharmID("emoji");
    picture.setCharm(emoji, QString::fromUtf8("🐱"), {});
    const QImage image = picture.grab().toImage();
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            coloured += c.alpha() > 200 && c.hsvSaturationF() > 0.4;
        }
    EXPECT_GT(coloured, 200);
}

TEST(SettingsLook, TheLocketInsetGrowsWithItsFrame)
{
    const struct {
        QSize frame;
        double inset;
    } rows[] = {
        {{200, 118}, 10}, {{300, 300}, 10}, {{22, 30}, 10.0 * 22 / 118}, {{59, 80}, 5}, {{0, 30}, 0},
    };
    for (const auto& row : rows)
        EXPECT_NEAR(CharmArtwork::photoInsetFor(row.frame), row.inset, 1e-9) << row.frame.width();
}

// A card's shadow is blurred: it fades out below the card over several points and reaches out at its sides.
TEST(SettingsLook, CardShadowsAreSoft)
{
    test::TestAppModel env;
    ASSERT_TRUE(env.isValid());
    SwayClock clock;
    CardGrid grid(env.model(), clock);
    grid.resize(600, 400);
    CharmDefinition a;
    a.id = CharmID("nazar");
    a.name = "Nazar";
    grid.currentId = [] { return CharmID("nazar"); };
    grid.setCharms({a});
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    CharmCard* card = grid.cardAt(0);
    ASSERT_TRUE(card);
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->emphasis() > 0.999; }));
    const QImage image = grid.viewport()->grab().toImage();
    const QColor ground = image.pixelColor(image.width() - 2, image.height() - 2);
    const QRectF shape = card->shapeRect().translated(card->pos());
    const int x = int(shape.center().x());
    const int bottom = int(std::ceil(shape.bottom())) + 1;
    QList<int> below;
    for (int dy = 0; dy < 16; ++dy)
        below << darkness(image, x, bottom + dy, ground);
    for (int i = 1; i < below.size(); ++i)
        EXPECT_LE(below[i], below[i - 1] + 1) << i;
    EXPECT_GT(below[0], below[12]);
    EXPECT_GT(below[8], 0);
    EXPECT_GE(QSet<int>(below.begin(), below.end()).size(), 4);
    // Beside the card, level with its middle, the blur still darkens the ground.
    EXPECT_GT(darkness(image, int(shape.left()) - 3, int(shape.center().y()), ground), 0);
}

TEST(SettingsLook, ThePreviewRingsOnlyForTheKeyboard)
{
    test::TestAppModel env;
    ASSERT_TRUE(env.isValid());
    QWidget window;
    auto* before = new QWidget(&window);
    before->setFocusPolicy(Qt::StrongFocus);
    auto* preview = new LiveCharm(18, &window);
    preview->setGeometry(0, 20, 200, 200);
    window.resize(200, 240);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QTest::mouseClick(preview, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(preview->hasFocus());
    EXPECT_FALSE(preview->showsFocusRing());
    QTest::keyClick(preview, Qt::Key_Left);
    EXPECT_TRUE(preview->showsFocusRing());
    before->setFocus(Qt::MouseFocusReason);
    preview->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(preview->showsFocusRing());
    before->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(preview->showsFocusRing());
}
