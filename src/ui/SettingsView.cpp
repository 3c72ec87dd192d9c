#include "ui/SettingsView.hpp"

#include "models/AppModel.hpp"
#include "platform/DesktopAppearance.hpp"
#include "platform/MemoryRelease.hpp"
#include "services/CharmAssetProvider.hpp"
#include "services/CharmCatalog.hpp"
#include "ui/Brand.hpp"
#include "ui/CollectionView.hpp"
#include "ui/DropSheet.hpp"
#include "ui/GeneralPage.hpp"
#include "ui/NewBadge.hpp"
#include "ui/StudioPage.hpp"
#include "ui/SuggestSheet.hpp"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QShowEvent>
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

// One row of the sidebar: symbol, name and, for a new drawer, the NEW badge.
class SidebarRow final : public QWidget {
public:
    SidebarRow(const QString& symbol, const QString& name)
        : symbol_(symbol), icon_(new QLabel), name_(new QLabel(name)), badge_(new NewBadge)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 4, 8, 4);
        icon_->setFixedSize(18, 18);
        row->addWidget(icon_);
        name_->setTextFormat(Qt::PlainText);
        row->addWidget(name_, 1);
        row->addWidget(badge_);
        badge_->hide();
        refreshIcon();
    }

    void setBadge(bool shown) { badge_->setVisible(shown); }
    bool hasBadge() const { return !badge_->isHidden(); }
    void refreshIcon()
    {
        const double dpr = devicePixelRatioF();
        QImage image = CharmAssetProvider::symbolImage(symbol_, 16, Brand::rose(), dpr);
        icon_->setPixmap(QPixmap::fromImage(image));
    }

private:
    QString symbol_;
    QLabel* icon_;
    QLabel* name_;
    NewBadge* badge_;
};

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

QString SettingsView::icon(const QString& drawerId)
{
    return iconTable().value(drawerId, QStringLiteral("sparkles"));
}

std::optional<SettingsView::Page> SettingsView::pageAfterSearch(const std::optional<Page>& page, const QString& search)
{
    if (!search.isEmpty() && (!page || !page->isDrawer()))
        return Page::ofDrawer(QStringLiteral("World"));
    return page;
}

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

SettingsView::SettingsView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), catalog_(model.catalog()), searchField_(new QLineEdit),
      sidebar_(new QListWidget), title_(new QLabel), pages_(new QStackedWidget),
      collection_(new CollectionView(model, [this] { setPage(Page::studio()); })), studio_(new StudioPage(model)),
      general_(new GeneralPage(model))
{
    setObjectName(QStringLiteral("SettingsView"));
    // The window opens on the drawer of the hung charm (the catalog's first charm's when it lacks that id).
    page_ = Page::ofDrawer(catalog_.definition(model_.selectedCharm()).collection);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* side = new QWidget;
    side->setObjectName(QStringLiteral("sidebar"));
    side->setFixedWidth(sidebarWidth);
    auto* sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(10, 12, 10, 12);
    sideColumn->setSpacing(8);
    searchField_->setPlaceholderText(tr("Search charms"));
    searchField_->setClearButtonEnabled(true);
    sideColumn->addWidget(searchField_);
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
    sidebar_->viewport()->setAutoFillBackground(false);
    sidebar_->setAutoFillBackground(false);
    sideColumn->addWidget(sidebar_, 1);
    row->addWidget(side);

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
    detailColumn->addWidget(title_);
    // The Studio and the general settings are their own pages; they come empty for now.
    studio_->setObjectName(QStringLiteral("StudioPage"));
    general_->setObjectName(QStringLiteral("GeneralPage"));
    pages_->addWidget(collection_);
    pages_->addWidget(studio_);
    pages_->addWidget(general_);
    detailColumn->addWidget(pages_, 1);
    row->addWidget(detail, 1);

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
    connect(collection_, &CollectionView::suggestionRequested, this, &SettingsView::presentSuggestion);
    connect(&catalog_, &CharmCatalog::drawersChanged, this, &SettingsView::rebuildSidebar);
    connect(&catalog_, &CharmCatalog::changed, this, &SettingsView::refreshBadges);
    connect(&DesktopAppearance::shared(), &DesktopAppearance::colorSchemeChanged, this, &SettingsView::applyScheme);

    applyScheme();
    rebuildSidebar();
    showPage();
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
        auto* widget = new SidebarRow(icon(drawer.id), drawer.name);
        item->setSizeHint(QSize(sidebarWidth - 24, 30));
        sidebar_->setItemWidget(item, widget);
        rows_.insert(drawer.id, item);
    }
    sectionHeader(sidebar_, tr("Make it yours"));
    studioRow_ = new QListWidgetItem(sidebar_);
    studioRow_->setSizeHint(QSize(sidebarWidth - 24, 30));
    studioRow_->setData(Qt::AccessibleTextRole, tr("Studio"));
    sidebar_->setItemWidget(studioRow_, new SidebarRow(QStringLiteral("paintbrush.pointed"), tr("Studio")));
    settingsRow_ = new QListWidgetItem(sidebar_);
    settingsRow_->setSizeHint(QSize(sidebarWidth - 24, 30));
    settingsRow_->setData(Qt::AccessibleTextRole, tr("Settings"));
    sidebar_->setItemWidget(settingsRow_, new SidebarRow(QStringLiteral("gearshape"), tr("Settings")));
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
}

bool SettingsView::drawerRowHasBadge(const QString& id) const
{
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
    syncing_ = false;
}

void SettingsView::setPage(const std::optional<Page>& page)
{
    const bool changed = !(page_ == page);
    page_ = page;
    syncSidebar();
    showPage();
    if (changed && page_ && page_->isDrawer())
        catalog_.open(page_->drawer);
}

void SettingsView::setSearch(const QString& text)
{
    if (text == search_)
        return;
    search_ = text;
    if (searchField_->text() != text)
        searchField_->setText(text);
    const std::optional<Page> next = pageAfterSearch(page_, search_);
    if (!(next == page_))
        setPage(next);
    else
        showPage();
}

void SettingsView::openDrawer(const QString& id)
{
    if (dropSheet_)
        dropSheet_->done(QDialog::Accepted);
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
    if (!page_ || page_->kind == Page::Kind::studio) {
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
    explicit Sheet(QWidget* window)
        : QDialog(window, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    {
    }
    void reject() override {}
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
    QDialog* sheet = makeSheet(window(), QStringLiteral("dropSheetWindow"), catalog_.drop()->title,
                               [this](std::function<void()> dismiss) {
                                   return new DropSheet(model_, [this](const QString& id) { openDrawer(id); },
                                                        std::move(dismiss));
                               });
    // However it goes, the drop counts as seen, once the page change it asked for is done.
    connect(sheet, &QDialog::finished, this, [this] {
        QTimer::singleShot(0, this, [this] { catalog_.markDropSeen(); });
    });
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
    setPalette(Brand::widgetPalette(Brand::scheme()));
    for (QListWidgetItem* item : std::as_const(rows_))
        if (auto* row = static_cast<SidebarRow*>(sidebar_->itemWidget(item)))
            row->refreshIcon();
    update();
}

void SettingsView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    QColor side = palette().color(QPalette::WindowText);
    side.setAlphaF(0.04f);
    p.fillRect(QRect(0, 0, sidebarWidth, height()), side);
    p.fillRect(QRect(sidebarWidth, 0, 1, height()), Brand::line());
}

} // namespace velmora
