#include "ui/SettingsView.hpp"

#include "models/AppModel.hpp"
#include "platform/DesktopAppearance.hpp"
#include "platform/MemoryRelease.hpp"
#include "services/CharmAssetProvider.hpp"
#include "services/CharmCatalog.hpp"
#include "ui/Brand.hpp"
#include "ui/CollectionView.hpp"
#include "ui/DropSheet.hpp"
#include "ui/FocusRing.hpp"
#include "ui/GeneralPage.hpp"
#include "ui/NewBadge.hpp"
#include "ui/StudioPage.hpp"
#include "ui/SuggestSheet.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QToolButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace velmora {

namespace {

// Runs `then` once at the window's next exposure, then goes.
class ExposeWatch final : public QObject {
public:
    ExposeWatch(QWindow* window, std::function<void()> then) : QObject(window), then_(std::move(then))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed() && then_) {
            auto then = std::move(then_);
            then_ = nullptr;
            deleteLater();
            QTimer::singleShot(0, parent(), then);
        }
        return false;
    }

private:
    std::function<void()> then_;
};

// Keyed by drawer id, not by the displayed name. Built on first use and then shared; a drawer
// without an entry gets the fallback in icon().
const QHash<QString, QString>& iconTable()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("World"), QStringLiteral("globe.europe.africa")},
        {QStringLiteral("Faith & blessings"), QStringLiteral("hands.sparkles")},
        {QStringLiteral("Originals"), QStringLiteral("sparkle")},
        {QStringLiteral("Little Joys"), QStringLiteral("heart")},
        {QStringLiteral("Life Goals"), QStringLiteral("star")},
        {QStringLiteral("Dream Cars"), QStringLiteral("car")},
        {QStringLiteral("Dream Bikes"), QStringLiteral("bicycle")},
        {QStringLiteral("Celebrations"), QStringLiteral("party.popper")},
        {QStringLiteral("Fireworks"), QStringLiteral("sparkles")},
        {QStringLiteral("Lantern Light"), QStringLiteral("lamp.table")},
        {QStringLiteral("Christmas"), QStringLiteral("tree")},
        {QStringLiteral("Initials"), QStringLiteral("textformat")},
        {QStringLiteral("Zodiac"), QStringLiteral("moon.stars")},
        {QStringLiteral("Plush Moodies"), QStringLiteral("face.smiling")},
        {QStringLiteral("Phone Strap Core"), QStringLiteral("iphone")},
        {QStringLiteral("Beauty Bag"), QStringLiteral("bag")},
        {QStringLiteral("Snack Shelf"), QStringLiteral("fork.knife")},
        {QStringLiteral("Screen Dreams"), QStringLiteral("film")},
        {QStringLiteral("Aesthetic Cores"), QStringLiteral("paintpalette")},
        {QStringLiteral("Handmade Tassels"), QStringLiteral("scissors")},
        {QStringLiteral("Coffee Bar"), QStringLiteral("cup.and.saucer")},
        {QStringLiteral("Planets"), QStringLiteral("globe.americas")},
        {QStringLiteral("Good Vibes"), QStringLiteral("hand.thumbsup")},
        {QStringLiteral("Clay Cuties"), QStringLiteral("figure.wave")},
        {QStringLiteral("Bells"), QStringLiteral("bell")},
        {QStringLiteral("Door Charms"), QStringLiteral("door.left.hand.open")},
        {QStringLiteral("Personal"), QStringLiteral("person.crop.square")},
    };
    return table;
}

// One row of the sidebar: symbol, name and, for a new drawer, the NEW badge. The name wraps rather than run
// under the badge; a selected row wears the highlighted-text colour on the tint.
class SidebarRow final : public QWidget {
public:
    SidebarRow(const QString& symbol, const QString& name)
        : symbol_(symbol), fullName_(name), icon_(new QLabel), name_(new QLabel(name)), badge_(new NewBadge)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 5, 8, 5);
        icon_->setFixedSize(18, 18);
        icon_->setAlignment(Qt::AlignCenter);
        row->addWidget(icon_);
        name_->setTextFormat(Qt::PlainText);
        name_->setWordWrap(true);
        name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(name_, 1);
        row->addWidget(badge_);
        badge_->hide();
        refreshIcon();
    }

    void setBadge(bool shown)
    {
        badge_->setVisible(shown);
        // The layout answers for the new width of the name at once, so the list can size the row.
        layout()->invalidate();
    }
    bool hasBadge() const { return !badge_->isHidden(); }
    void setSelected(bool selected)
    {
        if (selected == selected_)
            return;
        selected_ = selected;
        refreshIcon();
    }
    bool isSelected() const { return selected_; }
    // The ring of the list's keyboard focus on its current row.
    void setFocusShown(bool shown)
    {
        if (shown == focusShown_)
            return;
        focusShown_ = shown;
        update();
    }
    bool focusShown() const { return focusShown_; }
    // The colour the symbol is drawn in. The window's own scheme decides, never the palette the row had
    // when it was made (the application's, before the list took it in).
    QColor tint() const
    {
        return selected_ ? Brand::widgetPalette(Brand::scheme()).color(QPalette::HighlightedText) : Brand::rose();
    }
    void refreshIcon()
    {
        const double dpr = devicePixelRatioF();
        QImage image = CharmAssetProvider::symbolImage(symbol_, 16, tint(), dpr);
        icon_->setPixmap(QPixmap::fromImage(image));
        // Inside the list a label draws in the list's text role.
        QPalette p = name_->palette();
        const QColor text =
            Brand::widgetPalette(Brand::scheme()).color(selected_ ? QPalette::HighlightedText : QPalette::Text);
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::Text, text);
        name_->setPalette(p);
    }
    QLabel* nameLabel() const { return name_; }
    // The room the name has in a row `width` wide.
    int nameRoom(int width) const
    {
        const QMargins m = layout()->contentsMargins();
        int room = width - m.left() - m.right() - icon_->width() - layout()->spacing();
        if (hasBadge())
            room -= badge_->sizeHint().width() + layout()->spacing();
        return std::max(1, room);
    }
    // The name wraps between words; a word too long for the row would be cut, so then the name goes on one
    // line ending in an ellipsis. True when it is elided.
    bool fitName(int width)
    {
        const int room = nameRoom(width);
        const QFontMetrics metrics(name_->font());
        bool wordFits = true;
        for (const QString& word : fullName_.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            wordFits = wordFits && metrics.horizontalAdvance(word) <= room;
        const QString shown = wordFits ? fullName_ : metrics.elidedText(fullName_, Qt::ElideRight, room);
        if (name_->text() != shown)
            name_->setText(shown);
        return shown != fullName_;
    }
    QString fullName() const { return fullName_; }
    // The row's height when it is `width` wide: one line of name, or as many as it wraps onto.
    int heightFor(int width) const
    {
        const QMargins m = layout()->contentsMargins();
        const int room = nameRoom(width);
        const int text = name_->heightForWidth(room);
        return std::max(30, m.top() + m.bottom() + std::max(text, icon_->height()));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!focusShown_)
            return;
        QPainter p(this);
        FocusRing::paintInside(p, QRectF(rect()), 6);
    }

private:
    QString symbol_;
    QString fullName_;
    QLabel* icon_;
    QLabel* name_;
    NewBadge* badge_;
    bool selected_ = false;
    bool focusShown_ = false;
};

// How much of the text colour shades the sidebar.
constexpr double sidebarShade = 0.04;

// The sidebar's divider: the window draws the hairline, the handle only gives the drag a few points to hold.
class QuietHandle final : public QSplitterHandle {
public:
    QuietHandle(Qt::Orientation orientation, QSplitter* parent) : QSplitterHandle(orientation, parent)
    {
        setAccessibleName(tr("Sidebar width"));
    }

protected:
    void paintEvent(QPaintEvent*) override {}
};

class SidebarSplitter final : public QSplitter {
public:
    SidebarSplitter() : QSplitter(Qt::Horizontal) {}

protected:
    QSplitterHandle* createHandle() override { return new QuietHandle(orientation(), this); }
};

// Passing the list to the item appends it and gives the list ownership. Without flags the item
// can't be selected, so a header never turns into a page.
QListWidgetItem* sectionHeader(QListWidget* list, const QString& title)
{
    auto* item = new QListWidgetItem(title, list);
    item->setFlags(Qt::NoItemFlags);
    QFont f = list->font();
    f.setPixelSize(11);
    f.setBold(true);
    item->setFont(f);
    return item;
}

} // namespace

QStringList SettingsView::iconTableDrawers()
{
    return iconTable().keys();
}

QString SettingsView::icon(const QString& drawerId)
{
    return iconTable().value(drawerId, QStringLiteral("sparkles"));
}

// Search results appear only on a drawer page, so typing elsewhere moves to "World". Studio with
// "cat" gives World, and a drawer with "cat" stays where it is. Clearing the text keeps the
// current page, so it does not lead back to Studio.
std::optional<SettingsView::Page> SettingsView::pageAfterSearch(const std::optional<Page>& page, const QString& search)
{
    if (!search.isEmpty() && (!page || !page->isDrawer()))
        return Page::ofDrawer(QStringLiteral("World"));
    return page;
}

// The order matters: Studio and Settings keep their titles whatever the search holds, then a
// search hides the drawer's name. No page counts as Studio, matching showPage(), and a drawer id
// the catalog lacks gets the general title.
QString SettingsView::title(const std::optional<Page>& page, const QString& search, const CharmCatalog& catalog)
{
    if (!page || page->kind == Page::Kind::studio)
        return tr("Studio");
    if (page->kind == Page::Kind::settings)
        return tr("Settings");
    if (!search.isEmpty())
        return tr("Search");
    for (const Drawer& drawer : catalog.drawers())
        if (drawer.id == page->drawer)
            return drawer.name;
    return tr("Collection");
}

SettingsView::SettingsView(AppModel& model, const ViewServices& services, QWidget* parent)
    : QWidget(parent), model_(model), services_(services), catalog_(model.catalog()), searchField_(new QLineEdit),
      sidebar_(new QListWidget), title_(new QLabel), pages_(new QStackedWidget),
      collection_(new CollectionView(model, services, [this] { setPage(Page::studio()); })),
      studio_(new StudioPage(model, services)), general_(new GeneralPage(model, services.updates, services.bus))
{
    setObjectName(QStringLiteral("SettingsView"));
    // The window opens on the drawer of the hung charm (the catalog's first charm's when it lacks that id).
    page_ = Page::ofDrawer(catalog_.definition(model_.selectedCharm()).collection);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The sidebar can be dragged wider or narrower within its bounds.
    auto* split = new SidebarSplitter;
    split->setObjectName(QStringLiteral("sidebarSplitter"));
    split->setChildrenCollapsible(false);
    split->setHandleWidth(3);
    row->addWidget(split);
    side_ = new QWidget;
    QWidget* side = side_;
    side->setObjectName(QStringLiteral("sidebar"));
    side->setMinimumWidth(sidebarMinWidth);
    side->setMaximumWidth(sidebarMaxWidth);
    auto* sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(10, 12, 10, 12);
    sideColumn->setSpacing(8);
    searchField_->setPlaceholderText(tr("Search charms"));
    searchField_->setAccessibleName(tr("Search charms"));
    searchField_->setClearButtonEnabled(true);
    sideColumn->addWidget(searchField_);
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
    sidebar_->viewport()->setAutoFillBackground(false);
    sidebar_->setAutoFillBackground(false);
    // Rows are as wide as the list: they never need a horizontal scroll bar.
    sidebar_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sidebar_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    sidebar_->setResizeMode(QListView::Adjust);
    sidebar_->viewport()->installEventFilter(this);
    sidebar_->installEventFilter(this);
    sidebar_->setAccessibleName(tr("Sidebar"));
    FocusRing::drawsOwnRing(sidebar_);
    sideColumn->addWidget(sidebar_, 1);
    split->addWidget(side);

    auto* detail = new QWidget;
    auto* detailColumn = new QVBoxLayout(detail);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(0);
    title_->setTextFormat(Qt::PlainText);
    title_->setContentsMargins(20, 12, 20, 12);
    QFont tf = title_->font();
    tf.setPixelSize(15);
    tf.setBold(true);
    title_->setFont(tf);
    // The title row also holds the shown page's toolbar (the Studio's Undo).
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 12, 0);
    titleRow->addWidget(title_, 1);
    undo_ = static_cast<StudioPage*>(studio_)->releaseUndo();
    titleRow->addWidget(undo_, 0, Qt::AlignVCenter);
    detailColumn->addLayout(titleRow);
    // The Studio and the general settings are their own pages; they come empty for now.
    studio_->setObjectName(QStringLiteral("StudioPage"));
    general_->setObjectName(QStringLiteral("GeneralPage"));
    pages_->addWidget(collection_);
    pages_->addWidget(studio_);
    pages_->addWidget(general_);
    detailColumn->addWidget(pages_, 1);
    split->addWidget(detail);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({sidebarWidth, 10000});
    connect(split, &QSplitter::splitterMoved, this, [this] { update(); });

    connect(searchField_, &QLineEdit::textChanged, this, &SettingsView::setSearch);
    connect(sidebar_, &QListWidget::itemSelectionChanged, this, [this] {
        if (syncing_)
            return;
        const QList<QListWidgetItem*> chosen = sidebar_->selectedItems();
        if (chosen.isEmpty()) {
            setPage(std::nullopt);
            return;
        }
        QListWidgetItem* item = chosen.first();
        if (item == studioRow_)
            setPage(Page::studio());
        else if (item == settingsRow_)
            setPage(Page::settings());
        else
            setPage(Page::ofDrawer(item->data(Qt::UserRole).toString()));
    });
    connect(sidebar_, &QListWidget::currentItemChanged, this, &SettingsView::refreshFocusRing);
    connect(&services.focus, &FocusMode::changed, this, &SettingsView::refreshFocusRing);
    connect(collection_, &CollectionView::suggestionRequested, this, &SettingsView::presentSuggestion);
    connect(&catalog_, &CharmCatalog::drawersChanged, this, &SettingsView::rebuildSidebar);
    connect(&catalog_, &CharmCatalog::changed, this, &SettingsView::refreshBadges);
    connect(&services.appearance, &DesktopAppearance::colorSchemeChanged, this, &SettingsView::applyScheme);

    applyScheme();
    rebuildSidebar();
    showPage();
    FocusRing::attach(this);
}

void SettingsView::rebuildSidebar()
{
    syncing_ = true;
    sidebar_->clear();
    rows_.clear();
    sectionHeader(sidebar_, tr("Collection"));
    for (const Drawer& drawer : catalog_.drawers()) {
        auto* item = new QListWidgetItem(sidebar_);
        item->setData(Qt::UserRole, drawer.id);
        item->setData(Qt::AccessibleTextRole, drawer.name);
        sidebar_->setItemWidget(item, new SidebarRow(icon(drawer.id), drawer.name));
        rows_.insert(drawer.id, item);
    }
    sectionHeader(sidebar_, tr("Make it yours"));
    studioRow_ = new QListWidgetItem(sidebar_);
    studioRow_->setData(Qt::AccessibleTextRole, tr("Studio"));
    sidebar_->setItemWidget(studioRow_, new SidebarRow(studioSymbol, tr("Studio")));
    settingsRow_ = new QListWidgetItem(sidebar_);
    settingsRow_->setData(Qt::AccessibleTextRole, tr("Settings"));
    sidebar_->setItemWidget(settingsRow_, new SidebarRow(settingsSymbol, tr("Settings")));
    syncing_ = false;
    refreshBadges();
    syncSidebar();
}

void SettingsView::refreshBadges()
{
    const QSet<QString> fresh = catalog_.newDrawers();
    for (auto it = rows_.begin(); it != rows_.end(); ++it)
        if (auto* row = static_cast<SidebarRow*>(sidebar_->itemWidget(it.value())))
            row->setBadge(fresh.contains(it.key()));
    fitRows();
}

void SettingsView::fitRows()
{
    const int width = sidebar_->viewport()->width();
    for (int i = 0; i < sidebar_->count(); ++i) {
        QListWidgetItem* item = sidebar_->item(i);
        if (auto* row = static_cast<SidebarRow*>(sidebar_->itemWidget(item))) {
            // An elided name is told whole in the row's tooltip.
            item->setToolTip(row->fitName(width) ? row->fullName() : QString());
            item->setSizeHint(QSize(0, row->heightFor(width)));
        } else
            item->setSizeHint(QSize(0, QFontMetrics(item->font()).height() + 12));
    }
    // A list laid out top to bottom does not lay its rows out again when only its width changes.
    sidebar_->doItemsLayout();
}

namespace {

// The first or last row a user can choose; the section headers are not.
QListWidgetItem* endRow(QListWidget* list, bool last)
{
    for (int k = 0; k < list->count(); ++k) {
        QListWidgetItem* item = list->item(last ? list->count() - 1 - k : k);
        if (item->flags().testFlag(Qt::ItemIsSelectable) && !item->isHidden())
            return item;
    }
    return nullptr;
}

} // namespace

bool SettingsView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == sidebar_->viewport() && event->type() == QEvent::Resize)
        fitRows();
    if (watched == sidebar_) {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            QMetaObject::invokeMethod(this, &SettingsView::refreshFocusRing, Qt::QueuedConnection);
        if (event->type() == QEvent::KeyPress) {
            // Home and End go to the first and last row that can be chosen, past the section headers.
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Home || key == Qt::Key_End) {
                if (QListWidgetItem* item = endRow(sidebar_, key == Qt::Key_End)) {
                    sidebar_->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
                    sidebar_->scrollToItem(item);
                }
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsView::refreshFocusRing()
{
    const bool shown = FocusRing::shown(sidebar_);
    for (int i = 0; i < sidebar_->count(); ++i)
        if (auto* row = static_cast<SidebarRow*>(sidebar_->itemWidget(sidebar_->item(i))))
            row->setFocusShown(shown && sidebar_->item(i) == sidebar_->currentItem());
}

bool SettingsView::sidebarRowShowsFocus(const QListWidgetItem* item) const
{
    auto* row = item ? static_cast<SidebarRow*>(sidebar_->itemWidget(const_cast<QListWidgetItem*>(item))) : nullptr;
    return row && row->focusShown();
}

bool SettingsView::drawerRowHasBadge(const QString& id) const
{
    // An unknown id gives no item and therefore false.
    QListWidgetItem* item = rows_.value(id, nullptr);
    auto* row = item ? static_cast<SidebarRow*>(sidebar_->itemWidget(item)) : nullptr;
    return row && row->hasBadge();
}

void SettingsView::syncSidebar()
{
    syncing_ = true;
    QListWidgetItem* item = nullptr;
    if (page_) {
        if (page_->kind == Page::Kind::studio)
            item = studioRow_;
        else if (page_->kind == Page::Kind::settings)
            item = settingsRow_;
        else
            item = rows_.value(page_->drawer, nullptr);
    }
    sidebar_->clearSelection();
    if (item) {
        item->setSelected(true);
        sidebar_->setCurrentItem(item);
    }
    for (int i = 0; i < sidebar_->count(); ++i)
        if (auto* row = static_cast<SidebarRow*>(sidebar_->itemWidget(sidebar_->item(i))))
            row->setSelected(sidebar_->item(i) == item);
    syncing_ = false;
}

void SettingsView::setPage(const std::optional<Page>& page)
{
    // Compared before the old page is overwritten. Choosing the same page again refreshes the view
    // but does not open the drawer in the catalog a second time.
    const bool changed = !(page_ == page);
    page_ = page;
    syncSidebar();
    showPage();
    // Comes last, so anything that reacts to the catalog's signals already finds the new page and
    // selection in place.
    if (changed && page_ && page_->isDrawer())
        catalog_.open(page_->drawer);
}

void SettingsView::setSearch(const QString& text)
{
    // Also ends the echo: setText() below emits textChanged, which calls back here with the text
    // just stored. That is why the member is set before the field.
    if (text == search_)
        return;
    search_ = text;
    if (searchField_->text() != text)
        searchField_->setText(text);
    // setPage() shows the page itself, so each branch updates the view once. Typing "cat" in
    // Settings takes the first branch, typing on within a drawer the second.
    const std::optional<Page> next = pageAfterSearch(page_, search_);
    if (!(next == page_))
        setPage(next);
    else
        showPage();
}

void SettingsView::openDrawer(const QString& id)
{
    // Closing the sheet emits finished at once, but marking the drop as seen waits for the event
    // loop and so happens after the page change below.
    if (dropSheet_)
        dropSheet_->done(QDialog::Accepted);
    // A leftover search would filter the drawer that was asked for. Empty text does not move the
    // page, so the next call alone decides it.
    setSearch(QString());
    setPage(Page::ofDrawer(id));
}

QWidget* SettingsView::currentPage() const
{
    return pages_->currentWidget();
}

void SettingsView::showPage()
{
    title_->setText(title(page_, search_, catalog_));
    // The collection page is made anew for its next showing: nothing browsed, its counter from zero.
    if (pages_->currentWidget() == collection_ && !(page_ && page_->isDrawer()))
        collection_->startAgain();
    const bool studio = !page_ || page_->kind == Page::Kind::studio;
    undo_->setVisible(studio);
    if (studio) {
        pages_->setCurrentWidget(studio_);
    } else if (page_->kind == Page::Kind::settings) {
        pages_->setCurrentWidget(general_);
    } else {
        collection_->setDrawer(page_->drawer);
        collection_->setSearch(search_);
        pages_->setCurrentWidget(collection_);
    }
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    if (catalog_.dropUnseen() && !showingDrop()) {
        // The sheet goes over the window once the window is on screen and raised, so the window manager
        // stacks it above and gives it the keys; the drawer behind it is not recorded.
        whenExposed(window(), this, [this] {
            if (isVisible() && catalog_.dropUnseen())
                presentDrop();
        });
        return;
    }
    if (page_ && page_->isDrawer())
        catalog_.open(page_->drawer);
}

void SettingsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The pages let their pictures go as they hide, after this; what they freed then goes back to the system.
    QTimer::singleShot(0, this, [] { MemoryRelease::trimHeap(); });
}

namespace {

// A window-modal sheet over the settings window. Only its content closes it: Escape and the window manager's
// close ask the sheet to reject, which it does not.
class Sheet final : public QDialog {
public:
    explicit Sheet(QWidget* window) : QDialog(window, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    {
        QuitMakesWay::watch();
    }
    void reject() override {}

private:
    // A quit (a signal, Quit, the end of the session, a relaunch) first closes every window, the modal ones
    // first, and is dropped as soon as one stays: a sheet, which stays for every close, would swallow it. So
    // the sheets go before that pass.
    class QuitMakesWay final : public QObject {
    public:
        static void watch()
        {
            static QPointer<QuitMakesWay> one;
            if (!one && qApp) {
                one = new QuitMakesWay(qApp);
                qApp->installEventFilter(one);
            }
        }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Quit && watched == qApp) {
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (auto* sheet = dynamic_cast<Sheet*>(widget); sheet && sheet->isVisible())
                        sheet->done(QDialog::Rejected);
            }
            return false;
        }

    private:
        using QObject::QObject;
    };
};

// A sheet that holds `content`, made by `make` with the sheet's own dismiss action; it goes away when closed.
QDialog* makeSheet(QWidget* window, const QString& name, const QString& title,
                   const std::function<QWidget*(std::function<void()>)>& make)
{
    auto* sheet = new Sheet(window);
    sheet->setObjectName(name);
    sheet->setWindowTitle(title);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(make([sheet] { sheet->done(QDialog::Accepted); }));
    FocusRing::attach(sheet);
    return sheet;
}

void openOver(QDialog* sheet)
{
    sheet->open();
    sheet->raise();
    sheet->activateWindow();
}

} // namespace

void SettingsView::whenExposed(QWidget* window, QObject* context, std::function<void()> then)
{
    // After the caller's own raise and activation, and once the server shows the window.
    QTimer::singleShot(0, context, [window = QPointer<QWidget>(window), context, then = std::move(then)] {
        QWindow* handle = window ? window->windowHandle() : nullptr;
        if (!handle || handle->isExposed()) {
            then();
            return;
        }
        auto* watch = new ExposeWatch(handle, then);
        QObject::connect(context, &QObject::destroyed, watch, &QObject::deleteLater);
    });
}

void SettingsView::presentDrop()
{
    if (showingDrop() || !catalog_.drop())
        return;
    QDialog* sheet = makeSheet(
        window(), QStringLiteral("dropSheetWindow"), catalog_.drop()->title, [this](std::function<void()> dismiss) {
            return new DropSheet(
                model_, services_, [this](const QString& id) { openDrawer(id); }, std::move(dismiss));
        });
    // However it goes, the drop counts as seen, once the page change it asked for is done.
    connect(sheet, &QDialog::finished, this,
            [this] { QTimer::singleShot(0, this, [this] { catalog_.markDropSeen(); }); });
    dropSheet_ = sheet;
    openOver(sheet);
}

void SettingsView::presentSuggestion()
{
    // A sheet that has just closed is gone, though not yet deleted.
    if (suggestSheet_ && suggestSheet_->isVisible())
        return;
    suggestSheet_ = makeSheet(window(), QStringLiteral("suggestSheetWindow"), tr("Suggest a charm"),
                              [this](std::function<void()> dismiss) {
                                  return feedback_ ? new SuggestSheet(std::move(dismiss), nullptr, *feedback_)
                                                   : new SuggestSheet(std::move(dismiss));
                              });
    openOver(suggestSheet_);
}

void SettingsView::applyScheme()
{
    const QPalette palette = Brand::widgetPalette(Brand::scheme());
    setPalette(palette);
    // A pop-up list is a window of its own and would take the style's colours, not the window's tint.
    for (QComboBox* combo : findChildren<QComboBox*>()) {
        combo->view()->setPalette(palette);
        combo->view()->window()->setPalette(palette);
    }
    for (int i = 0; i < sidebar_->count(); ++i)
        if (auto* row = static_cast<SidebarRow*>(sidebar_->itemWidget(sidebar_->item(i))))
            row->refreshIcon();
    // The window's scroll bars are slim handles on the page itself, in the scheme's colours: the style's own
    // groove and arrows stay light whatever the palette.
    const QColor text = palette.color(QPalette::WindowText);
    const QColor side = Brand::readableOn(palette.color(QPalette::Window), text, sidebarShade, 1.0);
    const QString bars =
        QStringLiteral("QScrollBar { background: transparent; margin: 0; border: none; }"
                       " QScrollBar:vertical { width: 10px; } QScrollBar:horizontal { height: 10px; }"
                       " QScrollBar::handle { background: %1; border-radius: 3px; }"
                       " QScrollBar::handle:vertical { min-height: 28px; margin: 0 2px; }"
                       " QScrollBar::handle:horizontal { min-width: 28px; margin: 2px 0; }"
                       " QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }"
                       " QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
            .arg(Brand::readableOn(side, text, 0.3, 3.2).name());
    for (QScrollBar* bar : findChildren<QScrollBar*>())
        bar->setStyleSheet(bars);
    update();
}

void SettingsView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    QColor side = palette().color(QPalette::WindowText);
    side.setAlphaF(float(sidebarShade));
    p.fillRect(QRect(0, 0, side_->width(), height()), side);
    p.fillRect(QRect(side_->width(), 0, 1, height()), Brand::line());
}

} // namespace velmora
