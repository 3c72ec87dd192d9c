#include "ui/LiveCharm.hpp"

#include "fx/CharmEffects.hpp"
#include "models/AppModel.hpp"
#include "support/TestAppModel.hpp"
#include "support/TestCatalog.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QFocusEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// A ticker that never ticks: frames are driven by hand.
struct StillTicker final : FrameTicker {
    void stop() override {}
};

QImage disc()
{
    QImage image(120, 160, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x3366CC));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(4, 20, 112, 112));
    return image;
}

QJsonObject charm(const QString& id)
{
    return QJsonObject{{"id", id},
                       {"name", id.toUpper()},
                       {"origin", "Here"},
                       {"story", "A story."},
                       {"systemSymbol", "sparkles"},
                       {"ritualTitle", "Bless"},
                       {"collection", "World"},
                       {"assetName", id}};
}

class LiveCharmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::TestAppModel::Setup setup;
        setup.catalog = test::worldCatalog(QJsonArray{charm("nazar"), charm("hamsa"), charm("photo")});
        setup.art = {{"nazar", disc()}, {"hamsa", disc()}, {"photo", disc()}};
        env = std::make_unique<test::TestAppModel>(std::move(setup));
        ASSERT_TRUE(env->isValid()) << qPrintable(env->error());
        LiveCharm::Setup live;
        live.ticker = [this](double, std::function<void(double)>) -> std::unique_ptr<FrameTicker> {
            ++starts;
            return std::make_unique<StillTicker>();
        };
        live.reduceMotion = [this] { return reduce; };
        live.playRitualSound = [this](const CharmID& id) { sounds << id.rawValue; };
        live.sources = CharmCanvasView::Sources::from(env->catalog());
        view = std::make_unique<LiveCharm>(18, nullptr, std::move(live));
    }

    CharmDefinition def(const QString& id) { return env->catalog().definition(CharmID(id)); }

    // The preview of "nazar" on a stage of this size, on screen.
    bool showAt(int width, int height)
    {
        view->resize(width, height);
        view->updateCharm(def("nazar"), env->model());
        view->show();
        return QTest::qWaitForWindowExposed(view.get());
    }

    std::unique_ptr<test::TestAppModel> env;
    std::unique_ptr<LiveCharm> view;
    bool reduce = false;
    int starts = 0;
    QStringList sounds;
};

} // namespace

TEST(LiveCharmRules, RehangTable)
{
    struct Row {
        bool waiting, artNow, sameCharm, sameHang;
        LiveCharm::Rehang expected;
    };
    // The columns are tested in order. Awaited art that is there now wins even if the charm
    // changed, as in the second row. Otherwise a different charm drops in, and the same charm is
    // redrawn if its hang is unchanged or resized if not.
    const Row rows[] = {
        {true, true, true, true, LiveCharm::Rehang::artArrived},
        {true, true, false, false, LiveCharm::Rehang::artArrived},
        {true, false, true, true, LiveCharm::Rehang::redraw},
        {false, true, true, true, LiveCharm::Rehang::redraw},
        {false, false, true, false, LiveCharm::Rehang::resize},
        {false, false, false, true, LiveCharm::Rehang::dropIn},
        {true, false, false, false, LiveCharm::Rehang::dropIn},
    };
    for (const Row& r : rows)
        EXPECT_EQ(LiveCharm::rehang(r.waiting, r.artNow, r.sameCharm, r.sameHang), r.expected)
            << r.waiting << r.artNow << r.sameCharm << r.sameHang;
}

// In the first case 155.4 is 1.05 * 148 and 148.8 is 0.6 * 248, so the scale is about 0.874. The
// result is optional: an empty one means that nothing hangs, and a scale is never above 1.
TEST(LiveCharmRules, HangScaleFitsAndNeverGoesNegative)
{
    // 290 high, size 148, length 248: (290 - 24) / (155.4 + 148.8).
    EXPECT_NEAR(*LiveCharm::hangScale(270, 290, 148, 248), 266.0 / 304.2, 1e-9);
    // Tall stages never enlarge.
    EXPECT_EQ(*LiveCharm::hangScale(270, 2000, 148, 248), 1.0);
    // 10 points or less: nothing hangs.
    EXPECT_FALSE(LiveCharm::hangScale(270, 10, 148, 248));
    // Width has the same lower limit as height, although the height here would be ample.
    EXPECT_FALSE(LiveCharm::hangScale(10, 290, 148, 248));
    // 10 < H <= 24 would give zero or a negative size: the smallest scale instead.
    for (const double h : {11.0, 20.0, 24.0})
        EXPECT_EQ(*LiveCharm::hangScale(270, h, 148, 248), LiveCharm::minimumScale) << h;
    // Just above the margin the raw scale is (25 - 24) / 304.2, about 0.0033: tiny, but positive.
    EXPECT_GT(*LiveCharm::hangScale(270, 25, 148, 248), 0.0);
}

TEST(LiveCharmRules, PressesByDurationAndDistance)
{
    struct Row {
        double seconds, distance;
        bool poke;
    };
    // Both limits are exclusive and both must hold: 0.259 s with 5.9 points is a poke, while 0.26
    // s or 6 points alone rules it out.
    const Row rows[] = {{0.1, 0, true}, {0.259, 5.9, true}, {0.26, 1, false}, {0.1, 6, false}, {1.0, 40, false}};
    for (const Row& r : rows)
        EXPECT_EQ(LiveCharm::isPoke(r.seconds, r.distance), r.poke) << r.seconds << " " << r.distance;
}

TEST(LiveCharmRules, ArrowNudgesAndKeysAsValues)
{
    // The y axis points down, so up is negative. Down is the one direction with a weaker push, 160
    // instead of 260.
    EXPECT_EQ(*LiveCharm::nudge(Qt::Key_Left), QPointF(-260, 0));
    EXPECT_EQ(*LiveCharm::nudge(Qt::Key_Right), QPointF(260, 0));
    EXPECT_EQ(*LiveCharm::nudge(Qt::Key_Down), QPointF(0, 160));
    EXPECT_EQ(*LiveCharm::nudge(Qt::Key_Up), QPointF(0, -260));
    EXPECT_FALSE(LiveCharm::nudge(Qt::Key_A));

    // Keys compare values, so texts that would join into the same string stay apart.
    StudioSettings a;
    a.photoID = "ab";
    a.shape = "round";
    StudioSettings b = a;
    // Joined, both pairs would read "abround".
    b.photoID = "a";
    b.shape = "bround";
    CharmDefinition photo;
    photo.id = CharmID("photo");
    EXPECT_FALSE(LiveCharm::photoKeyOf(photo, a) == LiveCharm::photoKeyOf(photo, b));
    StudioSettings c;
    // Joined, 14 and 8248 read "148248", just as 148 and 248 do.
    c.size = 14;
    c.length = 8248;
    StudioSettings d;
    d.size = 148;
    d.length = 248;
    EXPECT_FALSE(LiveCharm::hangKeyOf(c) == LiveCharm::hangKeyOf(d));
    CharmDefinition other;
    other.id = CharmID("nazar");
    // For a charm other than the photo the studio's photo settings stay out of the key, so
    // changing them makes no difference.
    EXPECT_TRUE(LiveCharm::photoKeyOf(other, a) == LiveCharm::photoKeyOf(other, b));
}

TEST_F(LiveCharmTest, FirstLayoutResizeAndNewCharm)
{
    AppModel& model = env->model();
    view->updateCharm(def("nazar"), model);
    // No size yet: nothing hangs and nothing wakes.
    EXPECT_EQ(view->layouts(), 0);
    EXPECT_EQ(starts, 0);
    // The charm was set before there was any size, so the view must remember it and lay it out
    // once a size arrives.
    view->resize(270, 290);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // The first size lays the charm out at rest, without a drop-in.
    EXPECT_EQ(view->layouts(), 1);
    // A drop-in would start this at 0, as the change to another charm does further down.
    EXPECT_EQ(view->canvas().physics.ritualElapsed, 100);
    EXPECT_TRUE(view->canvas().physics.isAsleep);

    // Same charm and studio: only a redraw.
    view->updateCharm(def("nazar"), model);
    EXPECT_EQ(view->layouts(), 1);
    EXPECT_EQ(view->resizes(), 0);
    // Only the size changed: a resize that keeps the motion.
    model.editStudio([](StudioSettings& s) { s.size = 120; });
    view->updateCharm(def("nazar"), model);
    EXPECT_EQ(view->resizes(), 1);
    EXPECT_EQ(view->layouts(), 1);
    // Another charm drops in.
    view->updateCharm(def("hamsa"), model);
    EXPECT_EQ(view->layouts(), 2);
    EXPECT_EQ(view->canvas().physics.ritualElapsed, 0);
    EXPECT_FALSE(view->canvas().physics.isAsleep);
    EXPECT_EQ(view->accessibleName(), "HAMSA charm");
}

TEST_F(LiveCharmTest, RitualCounterEscapeAndReduceMotion)
{
    ASSERT_TRUE(showAt(270, 290));
    view->canvas().physics.settle();
    // The first counter is only taken; each change performs one ritual.
    view->setRitual(7);
    EXPECT_TRUE(sounds.isEmpty());
    view->setRitual(7);
    EXPECT_TRUE(sounds.isEmpty());
    view->setRitual(8);
    EXPECT_EQ(sounds, QStringList{"nazar"});
    EXPECT_EQ(view->canvas().physics.ritualElapsed, 0);
    EXPECT_TRUE(view->isAnimating());

    // Escape settles without starting the driver.
    view->frameTick(1.0);
    view->canvas().physics.ritualElapsed = 5;
    view->canvas().physics.settle();
    view->frameTick(1.02);
    EXPECT_FALSE(view->isAnimating());
    const int before = starts;
    view->canvas().physics.kick({300, 0}, 0, 0);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_TRUE(view->canvas().physics.isAsleep);
    EXPECT_EQ(starts, before);

    // An arrow nudges and wakes.
    QTest::keyClick(view.get(), Qt::Key_Right);
    EXPECT_FALSE(view->canvas().physics.isAsleep);
    EXPECT_GT(starts, before);

    // Under Reduce Motion the ritual plays the push and the sound and settles at once; so does a nudge.
    reduce = true;
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(sounds.size(), 2);
    EXPECT_TRUE(view->canvas().physics.isAsleep);
    QTest::keyClick(view.get(), Qt::Key_Up);
    EXPECT_TRUE(view->canvas().physics.isAsleep);
}

TEST_F(LiveCharmTest, PressesPokeDragOrMissAndDragsEndOnHide)
{
    AppModel& model = env->model();
    view->resize(270, 290);
    view->updateCharm(def("nazar"), model);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    CharmPhysics& physics = view->canvas().physics;
    physics.settle();
    // Read after settling, so the point is where the charm hangs at rest. The presses below aim at
    // it.
    const QPoint body(int(physics.c.x), int(physics.c.y));

    // A miss does nothing.
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(4, 280));
    EXPECT_FALSE(view->isDragging());
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(4, 280));

    // A short, still click on the charm pokes it: it turns.
    const QPoint side = body + QPoint(12, 0);
    // The last argument is a delay in milliseconds before the event. The 500 here sets the press
    // apart from the click before it, and the 100 on the release is the length of the hold: 0.1 s
    // and 2 points, within both poke limits.
    QTest::mousePress(view.get(), Qt::LeftButton, {}, side, 500);
    EXPECT_TRUE(view->isDragging());
    EXPECT_EQ(view->cursor().shape(), Qt::ClosedHandCursor);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, side + QPoint(2, 0), 100);
    EXPECT_FALSE(view->isDragging());
    EXPECT_FALSE(physics.isDragging);
    EXPECT_GT(physics.yawVelocity, 0.0);

    // A long hold, or a short one that moved 6 points, is a drag that ends without a poke.
    for (const auto& [held, moved] : {std::pair{400, 0}, std::pair{100, 6}}) {
        physics.settle();
        // Clears the spin left by the previous poke, which could otherwise pass for a new one.
        physics.yawVelocity = 0;
        QTest::mousePress(view.get(), Qt::LeftButton, {}, side, 500);
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, side + QPoint(moved, 0), held);
        EXPECT_EQ(physics.yawVelocity, 0.0) << held << " " << moved;
    }

    // A drag cut short by hiding the view lets go: no stuck hand, no running driver.
    QTest::mousePress(view.get(), Qt::LeftButton, {}, body, 500);
    // Without a drag in progress the checks after hiding would pass without proving anything.
    ASSERT_TRUE(view->isDragging());
    view->hide();
    EXPECT_FALSE(view->isDragging());
    EXPECT_FALSE(physics.isDragging);
    EXPECT_NE(view->cursor().shape(), Qt::ClosedHandCursor);
    EXPECT_FALSE(view->isAnimating());

    // So does a drag whose window loses the keyboard.
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->activateWindow();
    QTest::mousePress(view.get(), Qt::LeftButton, {}, body, 500);
    ASSERT_TRUE(view->isDragging());
    QFocusEvent lost(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    // Sent straight to the view, so the test does not depend on the window system moving the
    // focus.
    QCoreApplication::sendEvent(view.get(), &lost);
    EXPECT_FALSE(view->isDragging());
    EXPECT_FALSE(physics.isDragging);
    EXPECT_NE(view->cursor().shape(), Qt::ClosedHandCursor);
    // The drag is over already; this lifts the button again before the double click.
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, body, 100);

    // Double click performs the ritual even off the charm.
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, QPoint(4, 280));
    // Exactly one entry also shows that none of the pokes and drags before it played the ritual
    // sound.
    EXPECT_EQ(sounds, QStringList{"nazar"});
}

TEST_F(LiveCharmTest, LowStagesNeverLayOutANegativeSize)
{
    AppModel& model = env->model();
    view->updateCharm(def("nazar"), model);
    view->resize(270, 10);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    EXPECT_EQ(view->layouts(), 0);
    // The charm set at the start hangs now without another updateCharm. The raw scale would be (20
    // - 24) / 304.2, below zero, so the smallest scale is used.
    view->resize(270, 20);
    EXPECT_EQ(view->layouts(), 1);
    EXPECT_GT(view->canvas().physics.size, 0.0);
    // A zero or negative size could spread into the position as a value that is not finite, so
    // that is checked too.
    EXPECT_TRUE(std::isfinite(view->canvas().physics.c.y));
}

TEST(LiveCharmRules, TheLocketKeyChangesWithEveryFramingField)
{
    CharmDefinition photo;
    photo.id = CharmID("photo");
    StudioSettings base;
    base.photoID = "A";
    const std::function<void(StudioSettings&)> changes[] = {
        [](StudioSettings& s) { s.photoID = "B"; },   [](StudioSettings& s) { s.photoID.reset(); },
        [](StudioSettings& s) { s.shape = "heart"; }, [](StudioSettings& s) { s.zoom = 2; },
        [](StudioSettings& s) { s.cropX = 0.2; },     [](StudioSettings& s) { s.cropY = 0.2; },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        StudioSettings changed = base;
        changes[i](changed);
        EXPECT_FALSE(LiveCharm::photoKeyOf(photo, base) == LiveCharm::photoKeyOf(photo, changed)) << i;
    }
    // The rest of the look does not reload the picture.
    StudioSettings other = base;
    other.size = 100;
    other.length = 300;
    other.cord = 3;
    EXPECT_TRUE(LiveCharm::photoKeyOf(photo, base) == LiveCharm::photoKeyOf(photo, other));
}

TEST_F(LiveCharmTest, TheCordIsScaledAndArrivingArtDropsTheCharmIn)
{
    AppModel& model = env->model();
    // A stage with room for the whole look: the charm at its size on 0.6 of the studio's cord.
    ASSERT_TRUE(showAt(600, 800));
    EXPECT_EQ(*LiveCharm::hangScale(600, 800, model.studio().size, model.studio().length), 1.0);
    EXPECT_NEAR(view->canvas().physics.size, model.studio().size, 1e-9);
    EXPECT_NEAR(view->canvas().physics.restLength, 0.6 * model.studio().length, 1e-9);
    ASSERT_TRUE(view->canvas().physics.isAsleep);
    // Art that was still downloading arrives: the same charm drops in.
    view->canvas().waitingForArt = true;
    const int before = view->layouts();
    view->updateCharm(def("nazar"), model);
    EXPECT_EQ(view->layouts(), before + 1);
    EXPECT_FALSE(view->canvas().waitingForArt);
    EXPECT_FALSE(view->canvas().physics.isAsleep);
}

TEST_F(LiveCharmTest, TheEffectsThatOwnTheRitualKeepItsSound)
{
    // nazar has no effects; hamsa's ambience takes the ritual; photo's takes it and still pushes the charm.
    LiveCharm::Setup live;
    live.ticker = [](double, std::function<void(double)>) -> std::unique_ptr<FrameTicker> {
        return std::make_unique<StillTicker>();
    };
    live.reduceMotion = [] { return false; };
    live.playRitualSound = [this](const CharmID& id) { sounds << id.rawValue; };
    live.sources = CharmCanvasView::Sources::from(env->catalog());
    live.sources->effects = [](const CharmID& id) -> std::optional<QJsonObject> {
        if (id.rawValue == "hamsa")
            return QJsonDocument::fromJson(R"({"flames":[[0.5,0.5,0.2]],"tap":"blow"})").object();
        if (id.rawValue == "photo")
            return QJsonDocument::fromJson(R"({"flames":[[0.5,0.5,0.2]],"tap":"blow","push":1})").object();
        return std::nullopt;
    };
    LiveCharm preview(18, nullptr, std::move(live));
    preview.resize(270, 290);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    const struct {
        const char* id;
        bool sound, push;
    } rows[] = {{"nazar", true, true}, {"hamsa", false, false}, {"photo", false, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        preview.updateCharm(def(row.id), env->model());
        preview.canvas().physics.settle();
        sounds.clear();
        preview.performRitual();
        EXPECT_EQ(sounds.size(), row.sound ? 1 : 0);
        EXPECT_EQ(preview.canvas().physics.ritualElapsed == 0, row.push);
    }
}
