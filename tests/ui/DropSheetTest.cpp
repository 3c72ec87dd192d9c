#include "ui/DropSheet.hpp"

#include "platform/SafeName.hpp"
#include "services/CharmCatalog.hpp"
#include "support/TestViewServices.hpp"
#include "support/TestAppModel.hpp"
#include "support/TestCatalog.hpp"
#include "support/TestHttpServer.hpp"
#include "ui/Brand.hpp"
#include "ui/EmptyCord.hpp"
#include "ui/PanelButton.hpp"

#include <QCoreApplication>
#include <QJsonArray>
#include <QBuffer>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace velmora;

namespace {

// A catalog of five drawers, a charm or two in each, and a drop that brings all of them.
test::TestAppModel::Setup fiveDrawers(const QJsonArray& featured, const QString& accent = {})
{
    const QList<std::pair<QString, QString>> drawers{
        {"World", "World"}, {"Bells", "Bells & more"}, {"Door", "Door Charms"}, {"Sea", "Sea"}, {"Fire", "Fireworks"}};
    QJsonArray collections, charms, brought;
    for (const auto& [id, name] : drawers) {
        collections.append(QJsonArray{id, name});
        for (int i = 0; i < (id == "Fire" ? 2 : 1); ++i) {
            QJsonObject charm = test::testCharm(id.toLower() + QString::number(i));
            charm.insert("collection", id);
            charms.append(charm);
            brought.append(charm.value("id"));
        }
    }
    QJsonObject drop{
        {"id", "five"}, {"title", "Five"}, {"text", "Five drawers."}, {"featured", featured}, {"charms", brought}};
    if (!accent.isEmpty())
        drop.insert("accent", accent);
    test::TestAppModel::Setup setup;
    setup.catalog = QJsonObject{{"collections", collections}, {"charms", charms}, {"drop", drop}};
    return setup;
}

} // namespace

// Chips flow in catalog order into as many equal columns of at least 150 points as the 504 points hold (three),
// each at its natural width at the leading edge of its column, rows and columns 8 points apart.
TEST(DropSheetTest, ChipsOfSeveralDrawersFillEqualColumnsRowByRow)
{
    test::TestAppModel env(fiveDrawers({}, "and more"));
    ASSERT_TRUE(env.isValid()) << qPrintable(env.error());
    QStringList opened;
    DropSheet sheet(env.model(), test::viewServices(), [&](const QString& id) { opened << id; }, {});
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    QCoreApplication::processEvents();
    const QList<QPushButton*> chips = sheet.chipButtons();
    ASSERT_EQ(chips.size(), 5);
    const QStringList texts{"World · 1", "Bells && more · 1", "Door Charms · 1", "Sea · 1", "Fireworks · 2"};
    const double content = DropSheet::sheetWidth - 2 * DropSheet::padding;
    const double column = (content - 2 * 8) / 3;
    const QPoint origin = chips.first()->parentWidget()->mapTo(&sheet, QPoint());
    EXPECT_EQ(origin.x(), DropSheet::padding);
    for (int i = 0; i < chips.size(); ++i) {
        SCOPED_TRACE(i);
        const QPushButton* chip = chips.at(i);
        EXPECT_EQ(chip->text(), texts.at(i));
        EXPECT_EQ(chip->width(), chip->sizeHint().width()) << "natural width";
        EXPECT_LE(chip->width(), column);
        EXPECT_NEAR(chip->x(), (i % 3) * (column + 8), 1.0) << "leading edge of its column";
        const QPushButton* above = i >= 3 ? chips.at(i - 3) : nullptr;
        EXPECT_EQ(chip->y(), above ? above->geometry().bottom() + 1 + 8 : 0);
    }
    // The accent follows the title after a space; "Look around" opens the first chip's drawer.
    QTextDocument headline;
    headline.setHtml(sheet.headline()->text());
    EXPECT_EQ(headline.toPlainText(), "Five and more");
    QTest::mouseClick(sheet.lookAroundButton(), Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{"World"});
    QTest::mouseClick(chips.at(4), Qt::LeftButton);
    EXPECT_EQ(opened, (QStringList{"World", "Fire"}));
}

// Each figure hangs from the top centre of its share of the stage, in the middle of the stage's height, and
// sways 7 degrees × sin(1.3 i + 2.4 t); a figure without art on disk shows the empty pendant.
TEST(DropSheetTest, FeaturedFiguresPivotAtTheirSharesAndSwayOutOfPhase)
{
    const struct {
        QJsonArray featured;
        QList<double> pivots; // x of each pivot on the 504-point stage
    } rows[] = {
        {{"world0"}, {252}},
        {{"world0", "bells0"}, {123.5, 380.5}},
        {{"world0", "bells0", "sea0"}, {80.0 + 2.0 / 3, 252, 423.0 + 1.0 / 3}},
    };
    const int ratio = 4;
    const double top = (FeaturedStage::stageHeight - FeaturedStage::cordHeight - FeaturedStage::artHeight) / 2.0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pivots.size());
        test::TestAppModel env(fiveDrawers(row.featured));
        ASSERT_TRUE(env.isValid()) << qPrintable(env.error());
        DropSheet sheet(env.model(), test::viewServices(), {}, {});
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        FeaturedStage* stage = sheet.stage();
        ASSERT_EQ(stage->width(), DropSheet::sheetWidth - 2 * DropSheet::padding);
        QImage shot(stage->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        shot.setDevicePixelRatio(ratio);
        // The ink of a device row around a point's x, weighed against the stage just beyond its reach.
        const auto centroid = [&](double x, double y, double reach) {
            const int dy = int(y * ratio);
            const int ref = shot.pixelColor(int((x + reach + 6) * ratio), dy).lightness();
            double sum = 0, weighed = 0;
            for (int dx = int((x - reach) * ratio); dx <= int((x + reach) * ratio); ++dx) {
                const double ink = std::abs(shot.pixelColor(dx, dy).lightness() - ref);
                sum += ink;
                weighed += ink * (dx + 0.5) / ratio;
            }
            return std::pair(sum, sum > 0 ? weighed / sum : -1.0);
        };
        // Three moments of the sway, so that figures in step with each other cannot pass for out of phase.
        for (int moment = 0; moment < 3; ++moment) {
            double before = 0, after = 1;
            for (int attempt = 0; attempt < 10 && after - before > 0.01; ++attempt) {
                shot.fill(Brand::paper());
                before = EmptyCord::nowSinceReferenceDate();
                stage->render(&shot);
                after = EmptyCord::nowSinceReferenceDate();
            }
            // The frame read the clock once, somewhere between the two readings.
            ASSERT_LE(after - before, 0.1);
            const double t = (before + after) / 2;
            const double swing = FeaturedStage::swayDegrees * FeaturedStage::swayRate * (after - before) / 2;
            for (int i = 0; i < row.pivots.size(); ++i) {
                SCOPED_TRACE(i);
                const double pivot = row.pivots.at(i);
                // Nothing above the pivot; the cord starts there, at the share's middle.
                EXPECT_LT(centroid(pivot, top - 2, 3).first, 20);
                const auto [ink, x] = centroid(pivot, top + 0.6, 3);
                EXPECT_GT(ink, 20);
                EXPECT_NEAR(x, pivot, 0.3);
                // The cord's foot swings out by its length times the sine of the figure's angle.
                const double down = (std::floor((top + 16) * ratio) + 0.5) / ratio - top;
                const double angle = FeaturedStage::angleAt(i, t) * std::numbers::pi / 180;
                EXPECT_NEAR(centroid(pivot, top + down, 4).second, pivot - down * std::sin(angle),
                            0.3 + down * std::sin(swing * std::numbers::pi / 180));
                // The empty pendant below it.
                double pendant = 0;
                for (double y = top + 30; y < top + 100; y += 2)
                    pendant += centroid(pivot, y, 30).first;
                EXPECT_GT(pendant, 500);
            }
            QTest::qWait(170);
        }
    }
}

// The stage draws each figure's own picture: the clover for an empty emoji, catalog art in its base colours, and
// for art not yet on disk the empty pendant, until the download the sheet started on showing arrives.
TEST(DropSheetTest, EachFigureShowsItsPictureAndArrivingArtReplacesThePlaceholder)
{
    QImage red(40, 40, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(red.save(&buffer, "PNG"));
    const QString key = makeFileKey("windBell", png, "png");
    test::TestHttpServer server;
    test::TestHttpServer::Response slow;
    slow.body = png;
    slow.delayMs = 300;
    server.serve("/art/" + key, slow);

    QJsonObject bell = test::testCharm("windBell", true);
    bell.insert("art", key);
    test::TestAppModel::Setup setup;
    // The one charm whose art changes with the colour cycle.
    setup.catalog =
        test::worldCatalog(QJsonArray{test::testCharm("emoji"), test::testCharm("drishtiBommai", true), bell});
    setup.catalog.insert("drop", QJsonObject{{"id", "d"},
                                             {"title", "D"},
                                             {"text", "t"},
                                             {"featured", QJsonArray{"emoji", "drishtiBommai", "windBell"}},
                                             {"charms", QJsonArray{"windBell"}}});
    setup.art.insert("drishtiBommai", red);
    setup.server = server.root();
    test::TestAppModel env(setup);
    ASSERT_TRUE(env.isValid()) << qPrintable(env.error());
    env.model().setEmoji(QString());
    DropSheet sheet(env.model(), test::viewServices(), {}, {});
    EXPECT_FALSE(env.catalog().isFetching(key));
    // Showing it asks for its figures' art at once, before any figure is drawn.
    sheet.show();
    EXPECT_TRUE(env.catalog().isFetching(key));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));

    FeaturedStage* stage = sheet.stage();
    // Counts the pixels of each share that are red, and those of any strong colour.
    const auto look = [&](int share) {
        QImage shot(stage->size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(Brand::paper());
        stage->render(&shot);
        const QRect r = stage->share(share).toRect();
        int reds = 0, colours = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                reds += c.red() > 200 && c.green() < 60 && c.blue() < 60;
                colours += c.hsvSaturationF() > 0.4;
            }
        return std::pair(reds, colours);
    };
    EXPECT_GT(look(0).second, 100) << "the clover";
    EXPECT_GT(look(1).first, 1000) << "base colours";
    EXPECT_EQ(look(2).first, 0) << "the placeholder";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !env.catalog().isFetching(key); }, 10'000));
    QCoreApplication::processEvents();
    EXPECT_GT(look(2).first, 1000) << "the art that arrived";
}
