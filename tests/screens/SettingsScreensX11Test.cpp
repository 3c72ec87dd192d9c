#include "app/AppDelegate.hpp"
#include "models/AppModel.hpp"
#include "platform/DesktopAppearance.hpp"
#include "services/CharmAssetProvider.hpp"
#include "services/CharmCatalog.hpp"
#include "services/PhotoStore.hpp"
#include "support/EnvironmentValue.hpp"
#include "support/TestAppModel.hpp"
#include "support/TestViewServices.hpp"
#include "support/XvfbFixture.hpp"
#include "ui/Brand.hpp"
#include "ui/CharmArtwork.hpp"
#include "ui/CharmPicture.hpp"
#include "ui/CollectionView.hpp"
#include "ui/DropSheet.hpp"
#include "ui/LiveCharm.hpp"
#include "ui/NewBadge.hpp"
#include "ui/PanelButton.hpp"
#include "ui/SettingsView.hpp"
#include "ui/StudioPage.hpp"
#include "ui/SuggestSheet.hpp"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <QSplitter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

QString scale()
{
    const QString s = qEnvironmentVariable("VELMORA_SCREEN_SCALE");
    return s.isEmpty() ? QStringLiteral("1") : s;
}

bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 10 && std::abs(a.green() - b.green()) <= 10
           && std::abs(a.blue() - b.blue()) <= 10;
}

// Relative luminance contrast of two opaque colours.
double contrast(const QColor& a, const QColor& b)
{
    auto lum = [](const QColor& c) {
        auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
    };
    const double x = lum(a), y = lum(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The image holds opaque pixels of that colour.
bool inked(const QImage& image, const QColor& tint)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() >= 160 && near(c, tint))
                return true;
        }
    return false;
}

bool shownIn(const QWidget* w, const QWidget* root)
{
    return w->isVisibleTo(root) && w->width() > 0 && w->height() > 0;
}

// What a user would see cut short under `root`: labels whose text is wider (or, wrapped, taller) than the
// label, buttons whose title is elided or wider than the button, card names that do not fit their card.
QStringList cutTexts(const QWidget* root)
{
    QStringList out;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (!shownIn(label, root) || label->text().isEmpty())
            continue;
        const QRect room = label->contentsRect();
        if (label->wordWrap()) {
            if (label->heightForWidth(label->width()) > label->height() + 1)
                out << QStringLiteral("wrapped label taller than its room: ") + label->text();
        } else if (label->sizeHint().width() > label->width() + 1 && room.width() < label->sizeHint().width()) {
            out << QStringLiteral("label wider than its room: ") + label->text();
        }
    }
    // A label or button cut at its side by a parent that is too narrow for it.
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (!shownIn(w, root) || !(qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w)))
            continue;
        const QRegion seen = w->visibleRegion();
        if (!seen.isEmpty() && seen.boundingRect().width() < w->width())
            out << QStringLiteral("cut at its side: ") + w->objectName() + u' ' + w->property("text").toString();
    }
    for (const PanelButton* b : root->findChildren<PanelButton*>())
        if (shownIn(b, root) && b->shownText() != b->plainText())
            out << QStringLiteral("button title elided: ") + b->plainText();
    for (const QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        if (!shownIn(b, root) || qobject_cast<const PanelButton*>(b) || qobject_cast<const CharmCard*>(b)
            || b->text().isEmpty())
            continue;
        if (b->sizeHint().width() > b->width() + 1)
            out << QStringLiteral("button narrower than its title: ") + b->text();
    }
    for (const CharmCard* card : root->findChildren<CharmCard*>())
        if (shownIn(card, root) && !card->nameFits())
            out << QStringLiteral("card name cut: ") + card->name();
    return out;
}

class SettingsScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(photos.isValid());
        PhotoStore::setFolder(photos.path());
        folder = qEnvironmentVariable("VELMORA_BUILD_DIR") + "/test-artifacts";
        ASSERT_TRUE(QDir().mkpath(folder));
    }

    // The settings window as the application makes it, with a photo locket and two saved looks.
    void open(const char* scheme)
    {
        forced.emplace("VELMORA_COLOR_SCHEME", scheme);
        DesktopAppearance::shared().refresh();
        window.reset();
        const QJsonObject drop{
            {"id", "winter"},
            {"title", "Winter Sky"},
            {"accent", "Three new charms"},
            {"text", "A lucky eye, a wishing doll and a sacred beetle & more."},
            {"featured", QJsonArray{"nazar", "daruma", "scarab"}},
            {"charms", QJsonArray{"nazar", "daruma", "scarab", "kumihimoTassel", "hamsa", "dandiya"}}};
        env = std::make_unique<test::TestAppModel>(
            test::TestAppModel::bundledCatalog(QJsonObject{{"selectedCharm", "nazar"}, {"dropSeen", "autumn"}}, drop));
        ASSERT_TRUE(env->isValid()) << qPrintable(env->error());
        AppModel& model = env->model();
        QImage picture(640, 480, QImage::Format_RGB32);
        QPainter(&picture).fillRect(picture.rect(), QColor(40, 140, 200));
        {
            QPainter p(&picture);
            p.setBrush(QColor(250, 200, 60));
            p.drawEllipse(QRect(200, 120, 240, 240));
        }
        const QString file = photos.filePath("beach.png");
        ASSERT_TRUE(picture.save(file));
        const QString id = PhotoStore::importPhoto(file);
        model.editStudio([id](StudioSettings& s) { s.photoID = id; });
        model.setSelectedCharm(CharmID("photo"));
        model.savePreset("Beach locket");
        model.setSelectedCharm(CharmID("nazar"));
        model.savePreset("Evil eye");
        model.setEmoji(QString::fromUtf8("🐱🐶"));

        window = std::make_unique<QWidget>();
        window->setWindowTitle("Velmora");
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new SettingsView(model, test::viewServices());
        layout->addWidget(view);
        window->setMinimumSize(AppDelegate::settingsMinWidth, AppDelegate::settingsMinHeight);
        window->resize(1040, 700);
        window->move(60, 40);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QCoreApplication::processEvents();
    }

    // The window's pixels as the server shows them, saved under `name`.
    QImage picture(QWidget* w, const QString& name)
    {
        // Queued refreshes first, then the layouts they ask for, then one paint of the result.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        w->repaint();
        const QPixmap shot = w->screen()->grabWindow(w->winId());
        const QString path = QString("%1/settings-%2-%3@%4x.png").arg(folder, name, scheme_, scale());
        EXPECT_TRUE(shot.save(path)) << qPrintable(path);
        EXPECT_EQ(shot.width(), int(w->width() * w->devicePixelRatioF())) << qPrintable(name);
        return shot.toImage();
    }

    void expectFits(const QWidget* root, const QString& where)
    {
        const QStringList cut = cutTexts(root);
        EXPECT_TRUE(cut.isEmpty()) << qPrintable(where + ":\n  " + cut.join("\n  "));
    }

    void expectSidebarFinished()
    {
        QListWidget* list = view->sidebar();
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
        // Every row lies within the list's width: nothing is cut at its right.
        for (int i = 0; i < list->count(); ++i)
            if (QWidget* row = list->itemWidget(list->item(i))) {
                EXPECT_LE(row->geometry().right(), list->viewport()->width() - 1) << i;
            }
        int symbols = 0;
        for (QLabel* label : list->viewport()->findChildren<QLabel*>())
            if (!label->pixmap().isNull())
                ++symbols;
        EXPECT_EQ(symbols, int(env->catalog().drawers().size()) + 2);
        for (NewBadge* badge : list->viewport()->findChildren<NewBadge*>()) {
            if (!badge->isVisibleTo(list))
                continue;
            QWidget* row = badge->parentWidget();
            EXPECT_TRUE(row->rect().contains(badge->geometry())) << "badge clipped";
            for (QLabel* label : row->findChildren<QLabel*>())
                EXPECT_FALSE(label->geometry().intersects(badge->geometry())) << qPrintable(label->text());
        }
        QListWidgetItem* chosen = list->currentItem();
        ASSERT_TRUE(chosen);
        // Symbols in the scheme's rose; the chosen row's in the highlighted-text colour.
        for (int i = 0; i < list->count(); ++i) {
            QWidget* row = list->itemWidget(list->item(i));
            if (!row)
                continue;
            const QColor tint =
                list->item(i) == chosen ? list->palette().color(QPalette::HighlightedText) : Brand::rose();
            for (QLabel* label : row->findChildren<QLabel*>())
                if (!label->pixmap().isNull()) {
                    EXPECT_TRUE(inked(label->pixmap().toImage(), tint)) << i;
                }
        }
        // Every name, chosen or not, in the window's own scheme at 4.5:1 on its row, whatever the application's
        // palette says.
        const QPalette own = Brand::widgetPalette(Brand::scheme());
        for (int i = 0; i < list->count(); ++i) {
            QWidget* row = list->itemWidget(list->item(i));
            if (!row)
                continue;
            const bool selected = list->item(i) == chosen;
            const QColor behind = selected ? own.color(QPalette::Highlight) : own.color(QPalette::Window);
            for (QLabel* label : row->findChildren<QLabel*>()) {
                if (label->text().isEmpty())
                    continue;
                const QColor drawn = label->palette().color(label->foregroundRole());
                EXPECT_EQ(drawn.name(), own.color(selected ? QPalette::HighlightedText : QPalette::Text).name())
                    << qPrintable(label->text());
                EXPECT_GE(contrast(drawn, behind), 4.5) << qPrintable(label->text());
            }
        }
    }

    // The detail pane's rows stand apart, none over another.
    void expectDetailApart()
    {
        CollectionView* page = view->collection();
        QList<QWidget*> rows{page->preview(),       page->nameLabel(),
                             page->originLabel(),   page->storyLabel(),
                             page->hangButton(),    page->ritualButton(),
                             page->suggestButton(), page->findChild<QLabel*>("suggestCaption")};
        for (int i = 0; i < rows.size(); ++i)
            for (int j = i + 1; j < rows.size(); ++j) {
                if (!rows[i]->isVisible() || !rows[j]->isVisible())
                    continue;
                const QRect a(rows[i]->mapTo(window.get(), QPoint()), rows[i]->size());
                const QRect b(rows[j]->mapTo(window.get(), QPoint()), rows[j]->size());
                EXPECT_FALSE(a.intersects(b)) << i << " over " << j << " for " << qPrintable(page->nameLabel()->text());
            }
    }

    // Every charm of the catalog in the detail pane, and every drawer's cards, at the window's present size.
    void expectEveryCharmFits(const QString& where)
    {
        for (const CharmDefinition& charm : env->catalog().charms()) {
            view->setPage(SettingsView::Page::ofDrawer(charm.collection));
            view->collection()->browse(charm.id);
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            expectFits(view->collection()->detailPane(), where + " " + charm.name);
            expectDetailApart();
            const CardGrid* grid = view->collection()->grid();
            const int width = grid->cardRect(0).width();
            EXPECT_LE(CharmCard::nameLinesFor(charm.name, width), grid->nameLines()) << qPrintable(charm.name);
        }
    }

    void visitEverything(const char* scheme)
    {
        scheme_ = scheme;
        open(scheme);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->showingDrop(); }));
        QDialog* drop = view->dropSheet();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(drop));
        picture(drop, "drop");
        expectFits(drop, "drop sheet");
        drop->done(QDialog::Rejected);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->showingDrop(); }));

        view->setPage(SettingsView::Page::ofDrawer("World"));
        picture(window.get(), "collection");
        expectFits(window.get(), "collection");
        expectSidebarFinished();
        {
            // The narrowest sidebar while "Celebrations" still wears its NEW badge.
            auto* split = view->findChild<QSplitter*>("sidebarSplitter");
            ASSERT_TRUE(split);
            const QList<int> sizes = split->sizes();
            split->setSizes(
                {SettingsView::sidebarMinWidth, sizes.value(0) + sizes.value(1) - SettingsView::sidebarMinWidth});
            QCoreApplication::processEvents();
            EXPECT_TRUE(view->drawerRowHasBadge("Celebrations"));
            picture(window.get(), "sidebar-narrowest-new");
            expectFits(window.get(), "narrowest with badges");
            expectSidebarFinished();
            split->setSizes(sizes);
            QCoreApplication::processEvents();
        }
        expectDetailApart();
        expectEveryCharmFits("default size");

        view->setPage(SettingsView::Page::ofDrawer("Handmade Tassels"));
        picture(window.get(), "tassels");
        expectFits(window.get(), "tassels");
        expectSidebarFinished();

        // The sidebar is dragged between its narrowest and widest; it starts at its ideal width.
        auto* split = view->findChild<QSplitter*>("sidebarSplitter");
        ASSERT_TRUE(split);
        EXPECT_EQ(view->sidebarColumn()->width(), SettingsView::sidebarWidth);
        const int total = split->sizes().value(0) + split->sizes().value(1);
        for (const auto& [asked, got, name] : {std::tuple{100, 190, "narrowest"}, std::tuple{400, 260, "widest"}}) {
            split->setSizes({asked, total - asked});
            QCoreApplication::processEvents();
            EXPECT_EQ(view->sidebarColumn()->width(), got);
            picture(window.get(), QString("sidebar-") + name);
            expectFits(window.get(), name);
            expectSidebarFinished();
        }
        split->setSizes({SettingsView::sidebarWidth, total - SettingsView::sidebarWidth});

        view->setPage(SettingsView::Page::ofDrawer("Personal"));
        view->collection()->browse(CharmID("emoji"));
        picture(window.get(), "personal");
        expectFits(window.get(), "personal");

        view->setSearch("sky");
        picture(window.get(), "search");
        expectFits(window.get(), "search");
        view->setSearch({});

        view->setPage(SettingsView::Page::studio());
        const QImage studioShot = picture(window.get(), "studio");
        expectFits(window.get(), "studio");
        expectSidebarFinished();
        auto* studio = static_cast<StudioPage*>(view->studioPage());
        // The rule between the preview and the form is the scheme's light line.
        auto* studioForm = studio->findChild<QScrollArea*>();
        ASSERT_TRUE(studioForm);
        const QPoint rule = studioForm->mapTo(window.get(), QPoint(-1, studioForm->height() / 2));
        EXPECT_TRUE(near(studioShot.pixelColor(rule * window->devicePixelRatioF()), Brand::line()))
            << qPrintable(studioShot.pixelColor(rule * window->devicePixelRatioF()).name());
        // The saved looks, the locket's among them, at the foot of the form.
        studioForm->verticalScrollBar()->setValue(studioForm->verticalScrollBar()->maximum());
        picture(window.get(), "studio-looks");
        int lockets = 0;
        for (QWidget* row : studio->findChildren<QWidget*>("LookRow"))
            for (CharmArtwork* art : row->findChildren<CharmArtwork*>())
                if (art->showsPhoto()) {
                    ++lockets;
                    EXPECT_GE(art->picture()->width(), 16);
                    EXPECT_GE(art->picture()->height(), 16);
                }
        EXPECT_EQ(lockets, 1);
        QToolButton* undo = studio->undoButton();
        ASSERT_TRUE(undo->isVisible());
        // No strip of its own above the page: the preview stands at the column's inset from the page's top.
        EXPECT_LE(studio->preview()->mapTo(studio, QPoint()).y(), 20);
        // Undo stands in the title row, not in a strip above the page.
        EXPECT_LT(undo->mapTo(window.get(), QPoint(0, undo->height())).y(),
                  studio->mapTo(window.get(), QPoint()).y() + 1);
        QComboBox* picker = studio->charmPicker();
        picker->showPopup();
        QWidget* popup = picker->view()->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
        const QImage list = picture(popup, "studio-picker");
        // The chosen row of the list wears the window's tint.
        const QRect chosen = picker->view()->visualRect(picker->view()->currentIndex());
        const QPoint inRow = picker->view()->viewport()->mapTo(popup, chosen.center());
        EXPECT_TRUE(near(list.pixelColor(inRow * popup->devicePixelRatioF()), Brand::roseFill()))
            << qPrintable(list.pixelColor(inRow * popup->devicePixelRatioF()).name());
        // The frames not chosen wear the scheme's button colour, not a bright white in the dark.
        for (QPushButton* frame : studio->frameButtons())
            if (!frame->isChecked()) {
                const QImage b = frame->grab().toImage();
                EXPECT_TRUE(near(b.pixelColor(4, b.height() / 2),
                                 Brand::widgetPalette(Brand::scheme()).color(QPalette::Button)))
                    << qPrintable(frame->text());
            }
        picker->hidePopup();

        view->setPage(SettingsView::Page::settings());
        picture(window.get(), "general");
        expectFits(window.get(), "general");

        view->setPage(SettingsView::Page::ofDrawer("World"));
        view->presentSuggestion();
        QDialog* suggest = view->suggestSheet();
        ASSERT_TRUE(suggest);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(suggest));
        picture(suggest, "suggest");
        expectFits(suggest, "suggestion sheet");
        // Only its own buttons close it.
        auto* cancelled = suggest->findChild<SuggestSheet*>();
        ASSERT_TRUE(cancelled);
        QTest::mouseClick(cancelled->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->suggestSheet(); }));

        // The confirmation, handed to a mail app that only records it, then to a desktop that opens nothing.
        for (const bool opens : {true, false}) {
            auto* sheetWindow = new QDialog(window.get(), Qt::Sheet | Qt::Dialog);
            QDialog& sheet = *sheetWindow;
            sheet.setWindowModality(Qt::WindowModal);
            auto* sheetLayout = new QVBoxLayout(&sheet);
            sheetLayout->setContentsMargins(0, 0, 0, 0);
            sheetLayout->setSizeConstraint(QLayout::SetFixedSize);
            Feedback::Services services;
            services.handler = [](const QString& scheme) { return std::optional<QString>(scheme + ".desktop"); };
            services.open = [opens](const QUrl&) { return opens; };
            services.setClipboard = [](const QString&) {};
            auto* form = new SuggestSheet([&] { sheet.done(QDialog::Accepted); }, nullptr, services);
            sheetLayout->addWidget(form);
            sheet.open();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
            const int formHeight = sheet.height();
            form->nameField()->setText("Dreamcatcher");
            form->sendButton()->click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.height() < formHeight; }));
            picture(&sheet, opens ? "suggest-sent" : "suggest-not-opened");
            EXPECT_FALSE(form->envelope()->pixmap().isNull());
            EXPECT_TRUE(form->envelope()->isVisible());
            EXPECT_EQ(form->copyAddressButton()->isVisible(), !opens);
            expectFits(&sheet, "confirmation");
            sheet.done(QDialog::Accepted);
            delete sheetWindow;
        }

        // The smallest window: rows give way rather than cut or overlap.
        window->resize(window->minimumSize());
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == window->minimumSize(); }));
        view->setPage(SettingsView::Page::ofDrawer("World"));
        view->collection()->browse(CharmID("nazar"));
        picture(window.get(), "collection-smallest");
        expectFits(window.get(), "collection at the smallest size");
        expectDetailApart();
        expectEveryCharmFits("smallest size");
        view->setPage(SettingsView::Page::ofDrawer("Dream Cars"));
        picture(window.get(), "cars-smallest");
        expectFits(window.get(), "cars at the smallest size");
        view->setPage(SettingsView::Page::studio());
        picture(window.get(), "studio-smallest");
        expectFits(window.get(), "studio at the smallest size");
        window.reset();
    }

    QTemporaryDir photos;
    QString folder;
    QString scheme_;
    test::EnvironmentValue still{"VELMORA_REDUCE_MOTION", "1"};
    std::optional<test::EnvironmentValue> forced;
    std::unique_ptr<test::TestAppModel> env;
    std::unique_ptr<QWidget> window;
    SettingsView* view = nullptr;
};

} // namespace

TEST_F(SettingsScreens, EveryPageAndSheetInTheLight)
{
    visitEverything("light");
}

TEST_F(SettingsScreens, EveryPageAndSheetInTheDark)
{
    visitEverything("dark");
}
