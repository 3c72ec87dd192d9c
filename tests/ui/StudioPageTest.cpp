#include "ui/StudioPage.hpp"

#include "models/AppModel.hpp"
#include "services/PhotoStore.hpp"
#include "platform/DesktopAppearance.hpp"
#include "support/EnvironmentValue.hpp"
#include "support/TestAppModel.hpp"
#include "support/TestCatalog.hpp"
#include "support/TestViewServices.hpp"
#include "ui/Brand.hpp"
#include "ui/CropEditor.hpp"
#include "ui/FormSection.hpp"
#include "ui/LiveCharm.hpp"

#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

class StudioPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(photos.isValid());
        PhotoStore::setFolder(photos.path());
        test::TestAppModel::Setup setup;
        setup.catalog = test::worldCatalog(
            QJsonArray{test::testCharm("nazar"), test::testCharm("daruma"), test::testCharm("photo")}, true);
        env = std::make_unique<test::TestAppModel>(setup);
        ASSERT_TRUE(env->isValid()) << qPrintable(env->error());
        model = &env->model();
        page = std::make_unique<StudioPage>(*model, test::viewServices());
        page->resize(900, 700);
        page->show();
        settle();
    }
    void TearDown() override
    {
        page.reset();
        PhotoStore::setFolder(QString());
    }

    static void settle()
    {
        // Handling one event can post another, so a single pass could leave follow-up work
        // waiting; three passes give it a chance to run.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // A whole drag of a slider from its press to its release.
    static void drag(LookSlider* s, QList<double> values)
    {
        // While the slider is down, each setSliderPosition counts as a move by the user; letting
        // go sends the release. positionOf turns a value such as 300 into the slider's own integer
        // position.
        s->slider()->setSliderDown(true);
        for (double v : values)
            s->slider()->setSliderPosition(s->positionOf(v));
        s->slider()->setSliderDown(false);
        settle();
    }

    void undo()
    {
        // Pending edits must arrive before the button's state is read. A failed ASSERT here leaves
        // only this helper, and the calling test goes on.
        settle();
        ASSERT_TRUE(page->undoButton()->isEnabled());
        page->undoButton()->click();
        settle();
    }

    QString writePhoto(const QString& name, QSize size = {64, 48})
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = photos.filePath(name);
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value.
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    void import(const QString& path)
    {
        // The spy must exist before the import starts, or it could miss the signal. The signal
        // ends refused imports as well as good ones, so callers check the outcome themselves.
        QSignalSpy ended(page.get(), &StudioPage::importEnded);
        page->importPhoto(path);
        ASSERT_TRUE(ended.wait(5000));
        settle();
    }

    QTemporaryDir photos;
    std::unique_ptr<test::TestAppModel> env;
    AppModel* model = nullptr;
    std::unique_ptr<StudioPage> page;
};

} // namespace

TEST_F(StudioPageTest, SliderDragsAreOneUndoStepEach)
{
    EXPECT_FALSE(page->undoButton()->isEnabled());
    drag(page->lengthSlider(), {262, 281, 300});
    EXPECT_DOUBLE_EQ(model->studio().length, 300);
    // The drag passed through 262 and 281 on its way to 300, yet one undo must go straight back to
    // the starting 248.
    undo();
    EXPECT_DOUBLE_EQ(model->studio().length, 248);
    EXPECT_FALSE(page->undoButton()->isEnabled()) << "one step only";
    EXPECT_EQ(page->lengthSlider()->positionOf(248), page->lengthSlider()->slider()->value());

    drag(page->sizeSlider(), {120});
    drag(page->sizeSlider(), {170});
    // Two separate drags are two edits, so undo goes from 170 to 120 and not to the size before
    // both.
    undo();
    EXPECT_DOUBLE_EQ(model->studio().size, 120);

    // Keyboard and wheel steps are edits too: each takes a look of its own.
    page->sizeSlider()->slider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    settle();
    EXPECT_DOUBLE_EQ(model->studio().size, 122);
    page->sizeSlider()->slider()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    settle();
    EXPECT_DOUBLE_EQ(model->studio().size, 132);
    // From 120 a single step adds 2 and a page step adds 10, giving 122 and then 132. Undo must
    // take back the page step alone.
    undo();
    EXPECT_DOUBLE_EQ(model->studio().size, 122);

    // The screen position takes no look and always leaves the clock.
    model->setAnchorBesideClock(true);
    const auto look = model->undoPreset();
    drag(page->positionSlider(), {0.3});
    EXPECT_FALSE(model->anchorBesideClock());
    EXPECT_DOUBLE_EQ(model->anchorFraction(), 0.3);
    EXPECT_EQ(model->undoPreset().has_value(), look.has_value());
}

TEST_F(StudioPageTest, InitialsStylesAndColours)
{
    page->initialsField()->setFocus();
    // Each key is an edit of its own, which is why the undo further down gives "AB" and not an
    // empty field.
    QTest::keyClicks(page->initialsField(), "ABC");
    settle();
    EXPECT_EQ(model->studio().tag, "ABC");
    // A fourth letter the store cuts is no step: the look from before "C" stays the one to go back to.
    QTest::keyClicks(page->initialsField(), "D");
    settle();
    EXPECT_EQ(model->studio().tag, "ABC");
    EXPECT_EQ(page->initialsField()->text(), "ABC");
    // Ctrl+Z in the field undoes the look, not the text.
    QTest::keyClick(page->initialsField(), Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_EQ(model->studio().tag, "AB");
    EXPECT_EQ(page->initialsField()->text(), "AB");

    // Colour, then another charm, then Undo: both come back.
    EXPECT_TRUE(page->colourRow()->isVisibleTo(page.get()));
    page->swatches()[3]->click();
    settle();
    EXPECT_EQ(model->studio().cord, 3);
    EXPECT_TRUE(page->swatches()[3]->isSelected());
    EXPECT_FALSE(page->swatches()[0]->isSelected());
    EXPECT_EQ(page->swatches()[3]->toolTip(), "Ocean");
    const int daruma = page->charmPicker()->findData("daruma");
    ASSERT_GE(daruma, 0);
    // Setting the current index from code doesn't emit activated, which Qt keeps for choices by
    // the user, so the test emits it by hand.
    emit page->charmPicker()->activated(daruma);
    settle();
    EXPECT_EQ(model->selectedCharm().rawValue, "daruma");
    // The look restored is the one from before the colour, and it carries the charm too: cord 3
    // with daruma goes back to cord 0 with nazar. Had the charm choice taken a look, cord 3 would
    // have stayed.
    undo();
    EXPECT_EQ(model->studio().cord, 0);
    EXPECT_EQ(model->selectedCharm().rawValue, "nazar");

    // A bead style hides the colours; picking the worn style again takes no look.
    const int chain = page->stylePicker()->findData("chain");
    ASSERT_GE(chain, 0);
    emit page->stylePicker()->activated(chain);
    settle();
    EXPECT_EQ(model->studio().cordStyle, "chain");
    EXPECT_FALSE(page->colourRow()->isVisibleTo(page.get()));
    // The id tells a kept look from a new one, even if both held the same settings.
    const QUuid look = model->undoPreset()->id;
    emit page->stylePicker()->activated(chain);
    settle();
    EXPECT_EQ(model->undoPreset()->id, look);
    EXPECT_EQ(page->stylePicker()->count(), 5) << "four built-in styles and the catalog's bead cord";
}

TEST_F(StudioPageTest, PhotoImportUndoAndTheReplacedFile)
{
    EXPECT_TRUE(page->chooseButton()->isVisibleTo(page.get()));
    EXPECT_FALSE(page->photoRows()->isVisibleTo(page.get()));

    // A refused file shows the store's message and changes nothing.
    const QString bad = photos.filePath("bad.png");
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture at all");
    }
    const StudioSettings before = model->studio();
    import(bad);
    EXPECT_EQ(page->error(), "Choose a valid JPEG or PNG under 10 MB and 24 megapixels.");
    EXPECT_TRUE(page->errorLabel()->isVisibleTo(page.get()));
    EXPECT_EQ(page->errorLabel()->text(), page->error());
    EXPECT_TRUE(model->studio() == before);
    EXPECT_FALSE(model->undoPreset());

    // The import runs on a worker: the call returns before the photo is in.
    model->editStudio([](StudioSettings& s) {
        s.zoom = 2;
        s.cropX = 0.1;
        s.cropY = 0.9;
    });
    // The dialog opens in the pictures folder.
    QString openedIn;
    page->setPhotoChooser([&](const QString& folder) {
        openedIn = folder;
        return writePhoto("first.png");
    });
    QSignalSpy ended(page.get(), &StudioPage::importEnded);
    page->chooseButton()->click();
    EXPECT_TRUE(page->importing());
    ASSERT_TRUE(ended.wait(5000));
    settle();
    ASSERT_TRUE(model->studio().photoID);
    const QString first = *model->studio().photoID;
    EXPECT_EQ(model->selectedCharm().rawValue, "photo");
    EXPECT_DOUBLE_EQ(model->studio().zoom, 1);
    EXPECT_DOUBLE_EQ(model->studio().cropX, 0.5);
    EXPECT_DOUBLE_EQ(model->studio().cropY, 0.5);
    EXPECT_EQ(openedIn, StudioPage::photoFolder());
    EXPECT_TRUE(page->error().isEmpty());
    EXPECT_FALSE(page->errorLabel()->isVisibleTo(page.get()));
    EXPECT_TRUE(page->photoRows()->isVisibleTo(page.get()));
    EXPECT_FALSE(page->chooseButton()->isVisibleTo(page.get()));
    EXPECT_FALSE(page->wearLocketButton()->isVisibleTo(page.get()));

    // Replacing and undoing brings the old photo and charm back; the new file goes once nothing holds it.
    model->setSelectedCharm(CharmID("daruma"));
    settle();
    EXPECT_TRUE(page->wearLocketButton()->isVisibleTo(page.get()));
    import(writePhoto("second.png"));
    const QString second = *model->studio().photoID;
    const QString dir = PhotoStore::photoFolder();
    EXPECT_TRUE(QFile::exists(dir + "/" + second + ".png"));
    undo();
    EXPECT_EQ(model->studio().photoID, first);
    EXPECT_EQ(model->selectedCharm().rawValue, "daruma");
    EXPECT_TRUE(QFile::exists(dir + "/" + first + ".png"));
    EXPECT_FALSE(QFile::exists(dir + "/" + second + ".png"));
    page->wearLocketButton()->click();
    settle();
    EXPECT_EQ(model->selectedCharm().rawValue, "photo");
    EXPECT_FALSE(model->undoPreset()) << "wearing the locket takes no look";

    // The frame picker is one step per choice.
    page->frameButtons()[1]->click();
    settle();
    EXPECT_EQ(model->studio().shape, "heart");
    EXPECT_TRUE(page->frameButtons()[1]->isChecked());
    undo();
    EXPECT_EQ(model->studio().shape, "round");
}

TEST_F(StudioPageTest, DropsTakeTheFirstLocalFile)
{
    // Only the first entry of the list counts: two local files give a.png, while a web address in
    // front gives nothing even though a local file follows.
    const struct {
        QList<QUrl> urls;
        std::optional<QString> taken;
    } cases[] = {
        {{}, std::nullopt},
        {{QUrl("https://example.com/a.png")}, std::nullopt},
        {{QUrl::fromLocalFile("/tmp/a.png"), QUrl::fromLocalFile("/tmp/b.png")}, QString("/tmp/a.png")},
        {{QUrl("https://example.com/a.png"), QUrl::fromLocalFile("/tmp/b.png")}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StudioPage::droppedPhoto(c.urls), c.taken);
}

TEST_F(StudioPageTest, ADroppedPhotoIsImported)
{
    const QString path = writePhoto("dropped.png");
    QMimeData mime;
    // Both files exist and could be imported, so a single importEnded shows that the second was
    // passed over. The events only point to this mime data, which must outlive them.
    mime.setUrls({QUrl::fromLocalFile(path), QUrl::fromLocalFile(writePhoto("other.png"))});
    QWidget* target = page->preview();
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(page->dropping());
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(target, &leave);
    EXPECT_FALSE(page->dropping());
    // The leave ended the first drag, so the drop needs a new enter before it, as in a real drag.
    QCoreApplication::sendEvent(target, &enter);
    QSignalSpy ended(page.get(), &StudioPage::importEnded);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    EXPECT_FALSE(page->dropping());
    ASSERT_TRUE(ended.wait(5000));
    settle();
    EXPECT_EQ(ended.size(), 1) << "only the first item";
    ASSERT_TRUE(model->studio().photoID);
    EXPECT_EQ(model->selectedCharm().rawValue, "photo");
}

TEST_F(StudioPageTest, SavedLooks)
{
    EXPECT_EQ(page->savedSection()->header()->text(), QString::fromUtf8("Saved looks · 0 of 3"));
    EXPECT_EQ(page->lookNameField()->text(), "My little ritual");
    for (int i = 0; i < 3; ++i) {
        // The looks get cords 1, 2 and 3, so the cord tells later which of them was worn, removed
        // or kept.
        model->editStudio([i](StudioSettings& s) { s.cord = i + 1; });
        page->saveButton()->click();
        settle();
    }
    EXPECT_EQ(model->presets().size(), 3);
    EXPECT_EQ(page->lookNameField()->text(), "My little ritual") << "the name stays after saving";
    EXPECT_EQ(page->savedSection()->header()->text(), QString::fromUtf8("Saved looks · 3 of 3"));
    EXPECT_FALSE(page->saveRow()->isVisibleTo(page.get()));
    ASSERT_EQ(page->lookRows().size(), 3);

    // Wearing the first look changes cord 3 to cord 1 and leaves cord 3 as the look to go back to.
    // The buttons are found by object name, so renaming them breaks this lookup.
    page->lookRows()[0]->findChild<QPushButton*>("Wear")->click();
    settle();
    EXPECT_EQ(model->studio().cord, 1);
    const QUuid look = model->undoPreset()->id;
    // Removes the middle look, cord 2, leaving 1 and 3 in their old order.
    page->lookRows()[1]->findChild<QToolButton*>("Remove")->click();
    settle();
    ASSERT_EQ(model->presets().size(), 2);
    EXPECT_EQ(model->presets()[0].studio.cord, 1);
    EXPECT_EQ(model->presets()[1].studio.cord, 3);
    EXPECT_EQ(model->undoPreset()->id, look) << "removing leaves the undo look";
    EXPECT_EQ(page->savedSection()->header()->text(), QString::fromUtf8("Saved looks · 2 of 3"));
    EXPECT_TRUE(page->saveRow()->isVisibleTo(page.get()));
    // Goes back to cord 3, worn before the Wear click; the removal in between was no step.
    undo();
    EXPECT_EQ(model->studio().cord, 3);
}

TEST(StudioPagePictures, TheLocketInBothSchemes)
{
    test::EnvironmentValue still("VELMORA_REDUCE_MOTION", "1");
    QTemporaryDir photos;
    ASSERT_TRUE(photos.isValid());
    PhotoStore::setFolder(photos.path());
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR") + "/test-artifacts";
    ASSERT_TRUE(QDir().mkpath(folder));
    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(QColor(90, 150, 210));
    QPainter(&photo).fillRect(QRect(150, 80, 120, 140), QColor(240, 200, 90));
    ASSERT_TRUE(photo.save(photos.filePath("sky.png")));
    const QPalette original = QApplication::palette();
    for (const char* scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        test::EnvironmentValue forced("VELMORA_COLOR_SCHEME", scheme);
        DesktopAppearance::shared().refresh();
        QApplication::setPalette(Brand::widgetPalette(Brand::scheme()));
        test::TestAppModel::Setup setup;
        setup.catalog = test::worldCatalog(QJsonArray{test::testCharm("nazar"), test::testCharm("photo")});
        test::TestAppModel env(setup);
        ASSERT_TRUE(env.isValid());
        StudioPage page(env.model(), test::viewServices());
        page.resize(900, 900);
        page.show();
        QSignalSpy ended(&page, &StudioPage::importEnded);
        page.importPhoto(photos.filePath("sky.png"));
        ASSERT_TRUE(ended.wait(5000));
        env.model().savePreset("Sky");
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QImage image(page.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        page.render(&image);
        ASSERT_TRUE(image.save(folder + QString("/studio-locket-%1.png").arg(scheme)));
        // The crop square shows the photo's blue at its edge.
        CropEditor* crop = page.cropEditor();
        const QPoint inCrop = crop->mapTo(&page, QPoint(crop->width() / 2, 30)) * 2;
        EXPECT_EQ(image.pixelColor(inCrop).rgb(), QColor(90, 150, 210).rgb());
        // The preview column lies on cream.
        EXPECT_EQ(image.pixelColor(4, 60).rgb(), Brand::cream().rgb());
    }
    QApplication::setPalette(original);
    DesktopAppearance::shared().refresh();
    PhotoStore::setFolder(QString());
}

TEST_F(StudioPageTest, OnePressOfTheRitualButtonPerformsTheRitual)
{
    LiveCharm* preview = page->preview();
    const auto rest = [&] {
        preview->canvas().physics.ritualElapsed = 5;
        preview->canvas().physics.settle();
        preview->frameTick(1.0);
        preview->frameTick(1.02);
        return !preview->isAnimating();
    };
    // Each showing of the page starts its counter again, and the first press already performs the ritual.
    for (int shown = 0; shown < 2; ++shown) {
        SCOPED_TRACE(shown);
        EXPECT_EQ(page->ritual(), 0);
        ASSERT_TRUE(rest());
        QTest::mouseClick(page->ritualButton(), Qt::LeftButton);
        EXPECT_EQ(page->ritual(), 1);
        EXPECT_TRUE(preview->isAnimating());
        EXPECT_LT(preview->canvas().physics.ritualElapsed, 1);
        page->hide();
        page->show();
        settle();
    }
}

TEST(StudioPagePhotoFolder, PicturesElseHome)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray homePath = home.path().toUtf8();
    const QByteArray configPath = home.filePath("config").toUtf8();
    test::EnvironmentValue homeValue("HOME", homePath.constData());
    test::EnvironmentValue config("XDG_CONFIG_HOME", configPath.constData());
    // Without a pictures folder the dialog opens at home; with one, there.
    EXPECT_EQ(StudioPage::photoFolder(), home.path());
    ASSERT_TRUE(QDir(home.path()).mkpath("Pictures"));
    EXPECT_EQ(StudioPage::photoFolder(), home.filePath("Pictures"));
    // The folder the user's own folder settings name comes first.
    ASSERT_TRUE(QDir(home.path()).mkpath("config"));
    ASSERT_TRUE(QDir(home.path()).mkpath("Bilder"));
    QFile dirs(home.filePath("config/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    dirs.close();
    EXPECT_EQ(StudioPage::photoFolder(), home.filePath("Bilder"));
}

TEST_F(StudioPageTest, SlidersSpanTheirRangesAndStartAtTheLook)
{
    model->editStudio([](StudioSettings& s) {
        s.length = 300;
        s.size = 120;
        s.zoom = 2;
    });
    model->setAnchorFraction(0.3);
    settle();
    const struct {
        LookSlider* slider;
        double minimum, maximum, value;
    } rows[] = {
        {page->lengthSlider(), 140, 380, 300},
        {page->sizeSlider(), 90, 190, 120},
        {page->zoomSlider(), 1, 3, 2},
        {page->positionSlider(), 0.08, 0.92, 0.3},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.minimum);
        EXPECT_DOUBLE_EQ(r.slider->minimum(), r.minimum);
        EXPECT_DOUBLE_EQ(r.slider->maximum(), r.maximum);
        EXPECT_NEAR(r.slider->value(), r.value, 0.01);
        // Both ends of the track are the range's ends.
        EXPECT_NEAR(r.slider->valueAt(r.slider->slider()->minimum()), r.minimum, 1e-9);
        EXPECT_NEAR(r.slider->valueAt(r.slider->slider()->maximum()), r.maximum, 1e-9);
    }
}
