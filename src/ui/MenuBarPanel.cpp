#include "ui/MenuBarPanel.hpp"

#include "models/AppModel.hpp"
#include "platform/DesktopAppearance.hpp"
#include "platform/NotificationBus.hpp"
#include "platform/QuitReason.hpp"
#include "services/CharmAssetProvider.hpp"
#include "services/CharmCatalog.hpp"
#include "services/PhotoStore.hpp"
#include "services/UpdateService.hpp"
#include "ui/ArtHang.hpp"
#include "ui/Brand.hpp"
#include "ui/CharmPicture.hpp"
#include "ui/CharmStrip.hpp"
#include "ui/DropBanner.hpp"
#include "ui/PanelButton.hpp"
#include "ui/ToggleSwitch.hpp"
#include "ui/ViewServices.hpp"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace velmora {

namespace {

constexpr int kInset = 16;
constexpr int kSpacing = 14;
constexpr QSize kHeaderArt(40, 52);
constexpr int kEmojiPixels = 28;

// A one-line label that cuts its text with an ellipsis instead of widening the panel; text() stays whole.
class OneLineLabel final : public QLabel {
public:
    using QLabel::QLabel;

    // Zero width lets the layout squeeze the label below its text width, which is what makes the
    // ellipsis possible; the height stays, so the line is not clipped.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

protected:
    // Cuts the text at paint time against the current width, so a resize needs no extra
    // bookkeeping. It replaces QLabel's painting completely: only plain text() is drawn, not rich
    // text or a pixmap.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setFont(font());
        // The role is looked up rather than fixed, so setForegroundRole() still works; the origin
        // label relies on it for its paler colour.
        p.setPen(palette().color(foregroundRole()));
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
        p.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shown);
    }
};

// The hairline between the controls and the bottom row.
class Divider final : public QWidget {
public:
    Divider()
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // Taken from the text colour at 12% opacity, so the line follows a palette change without
        // a colour of its own.
        QColor c = palette().color(QPalette::WindowText);
        c.setAlphaF(0.12f);
        p.fillRect(rect(), c);
    }
};

DownloadingArt::ImageSource artSource(const AppModel& model, const CharmDefinition& charm)
{
    // The locket the user wears shows their photo; every other charm its catalog colours, whatever the
    // model's colour cycle.
    return [&model, charm]() -> std::optional<QImage> {
        if (charm.id == photoCharmID)
            if (std::optional<QImage> photo = PhotoStore::image(model.studio()))
                return photo;
        return CharmAssetProvider::loadedImage(model.catalog(), charm, 0);
    };
}

} // namespace

PanelUpdateStatus panelUpdateStatus(const UpdateService& updates)
{
    PanelUpdateStatus status;
    // Without a release the version stays empty. The install flag is copied regardless, so a
    // status can say "installing" with no version.
    if (updates.available())
        status.availableVersion = updates.available()->version;
    status.installing = updates.installing();
    return status;
}

// The version is tested first, so no version means a hidden button even while installing. With
// version "2.1" the button reads "Update to 2.1" and is enabled; once installing is true it stays
// visible but reads "Updating…" and is disabled.
UpdateButtonState updateButtonState(const PanelUpdateStatus& status)
{
    if (!status.availableVersion)
        return {};
    if (status.installing)
        return {true, QCoreApplication::translate("MenuBarPanel", "Updating…"), false};
    return {true, QCoreApplication::translate("MenuBarPanel", "Update to ") + *status.availableVersion, true};
}

// refreshBanner() dereferences drop() when this returns true, so the has_value() test must stay
// part of the answer.
bool dropBannerShown(const CharmCatalog& catalog)
{
    return catalog.drop().has_value() && catalog.dropUnseen();
}

MenuBarPanel::MenuBarPanel(AppModel& model, const ViewServices& services, std::function<void()> openApp,
                           QWidget* parent)
    : QWidget(parent), model_(model), catalog_(model.catalog()), bus_(services.bus), openApp_(std::move(openApp)),
      picture_(new CharmPicture(services.sway, kEmojiPixels)), name_(new OneLineLabel), origin_(new OneLineLabel),
      switch_(new ToggleSwitch), strip_(new CharmStrip(services.sway)), hangNote_(new QLabel),
      artHang_(new ArtHang(model, services.bus, this, false)),
      ritual_(new PanelButton(PanelButton::Kind::prominent, PanelButton::Size::large)), banner_(new DropBanner),
      update_(new PanelButton(PanelButton::Kind::bordered, PanelButton::Size::regular)),
      open_(new PanelButton(PanelButton::Kind::bordered, PanelButton::Size::regular)),
      quit_(new PanelButton(PanelButton::Kind::bordered, PanelButton::Size::regular))
{
    setObjectName(QStringLiteral("MenuBarPanel"));
    setFixedWidth(panelWidth);
    setAutoFillBackground(false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kInset, kInset, kInset, kInset);
    column->setSpacing(kSpacing);
    // The host sizes the panel by its preferred size; a wrapped banner title would ask for too much minimum height.
    column->setSizeConstraint(QLayout::SetNoConstraint);

    // Header: picture, name and origin, the show switch.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    picture_->setFixedSize(kHeaderArt);
    header->addWidget(picture_, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    name_->setTextFormat(Qt::PlainText);
    QFont nameFont(QStringLiteral("serif"));
    nameFont.setStyleHint(QFont::Serif);
    nameFont.setPixelSize(18);
    nameFont.setWeight(QFont::DemiBold);
    name_->setFont(nameFont);
    origin_->setTextFormat(Qt::PlainText);
    QFont caption = origin_->font();
    caption.setPixelSize(11);
    origin_->setFont(caption);
    origin_->setForegroundRole(QPalette::PlaceholderText);
    titles->addStretch(1);
    titles->addWidget(name_);
    titles->addWidget(origin_);
    titles->addStretch(1);
    header->addLayout(titles, 1);
    switch_->setAccessibleName(tr("Show charm"));
    switch_->setToolTip(tr("Show or hide the charm"));
    header->addWidget(switch_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    column->addWidget(strip_);
    artHang_->showNoteIn(hangNote_);
    column->addWidget(hangNote_);

    ritual_->setSymbol(QStringLiteral("sparkles"));
    column->addWidget(ritual_);

    column->addWidget(banner_);
    column->addWidget(update_);
    column->addWidget(new Divider);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(10);
    open_->setPlainText(tr("Open Velmora…"));
    open_->setSymbol(QStringLiteral("macwindow"));
    open_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    quit_->setPlainText(tr("Quit"));
    quit_->setSymbol(QStringLiteral("power"));
    // As wide as its symbol and text ask, whatever the font.
    quit_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    bottom->addWidget(open_, 1);
    bottom->addWidget(quit_);
    column->addLayout(bottom);

    // Actions. The switch only asks; it turns when the model reports the charm shown or hidden.
    connect(switch_, &QAbstractButton::clicked, this, [this] { bus_.post(Notification::toggleCharmVisibility); });
    connect(ritual_, &QAbstractButton::clicked, this, [this] { bus_.post(Notification::performCharmRitual); });
    connect(strip_, &CharmStrip::tilePressed, this,
            [this](const CharmID& id) { artHang_->hang(model_.catalog().definition(id)); });
    connect(banner_, &QAbstractButton::clicked, this, [this] {
        if (openApp_)
            openApp_();
    });
    connect(open_, &QAbstractButton::clicked, this, [this] {
        if (openApp_)
            openApp_();
    });
    connect(update_, &QAbstractButton::clicked, this, [this] {
        if (installUpdate_)
            installUpdate_();
    });
    followUpdates(services.updates);
    connect(quit_, &QAbstractButton::clicked, this, [] {
        QuitReason::note(QStringLiteral("quitting: Quit was chosen"));
        QCoreApplication::quit();
    });
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, ritual_, [this] {
            if (ritual_->isVisible() && ritual_->isEnabled())
                ritual_->click();
        });
    }

    // The model announces a change before it takes effect, so the panel reads it back once the caller is done;
    // the visibility switch takes the announced value itself.
    connect(&model_, &AppModel::charmVisibleChanged, this, [this](bool visible) { switch_->setOn(visible); });
    connect(&model_, &AppModel::selectedCharmChanged, this, &MenuBarPanel::refresh, Qt::QueuedConnection);
    connect(&model_, &AppModel::emojiChanged, this, &MenuBarPanel::refresh, Qt::QueuedConnection);
    connect(&catalog_, &CharmCatalog::charmsChanged, this, [this] {
        rebuildStrip();
        refresh();
    });
    connect(&catalog_, &CharmCatalog::arrivalsChanged, this, &MenuBarPanel::reloadArt);
    // A new photo or framing of the locket.
    connect(&model_, &AppModel::studioChanged, this, &MenuBarPanel::reloadArt, Qt::QueuedConnection);
    connect(&catalog_, &CharmCatalog::changed, this, &MenuBarPanel::refreshBanner);
    connect(&services.appearance, &DesktopAppearance::colorSchemeChanged, this, &MenuBarPanel::applyScheme);

    applyScheme();
    switch_->setOn(model_.charmVisible());
    rebuildStrip();
    refresh();
}

// Swaps only the two functions. Connections made by followUpdates() stay, so that updater's
// signals still trigger a re-read, now through the new status function. Other sources must call
// updatesChanged() when their state moves.
void MenuBarPanel::setUpdateSource(std::function<PanelUpdateStatus()> status, std::function<void()> install)
{
    updateStatus_ = std::move(status);
    installUpdate_ = std::move(install);
    refreshUpdate();
}

void MenuBarPanel::followUpdates(UpdateService& service)
{
    // Cuts every connection from the previous updater to this panel. Following the same one twice
    // therefore still leaves one connection per signal.
    if (updates_)
        disconnect(updates_, nullptr, this, nullptr);
    updates_ = &service;
    // The updater announces a change before it takes effect: the button reads it back afterwards.
    connect(&service, &UpdateService::availableChanged, this, &MenuBarPanel::updatesChanged, Qt::QueuedConnection);
    connect(&service, &UpdateService::installingChanged, this, &MenuBarPanel::updatesChanged, Qt::QueuedConnection);
    // Both functions hold the service by reference, so it must outlive the panel or be replaced
    // first. The call also refreshes the button immediately.
    setUpdateSource([&service] { return panelUpdateStatus(service); }, [&service] { service.install(); });
}

void MenuBarPanel::updatesChanged()
{
    refreshUpdate();
}

// Wrapped text makes the height depend on the width, so it is measured at the fixed 320 whenever
// the layout supports that. Hidden widgets take no room, which is why showing the banner or update
// button changes the result.
QSize MenuBarPanel::sizeHint() const
{
    QLayout* l = layout();
    const int h = l->hasHeightForWidth() ? l->totalHeightForWidth(panelWidth) : l->totalSizeHint().height();
    return QSize(panelWidth, h);
}

void MenuBarPanel::rebuildStrip()
{
    strip_->setCharms(catalog_.charms(), model_.emoji(),
                      [this](const CharmDefinition& charm) { return artSource(model_, charm); });
    strip_->setSelected(model_.selectedCharm(), false);
}

void MenuBarPanel::refresh()
{
    const CharmDefinition current = catalog_.definition(model_.selectedCharm());
    picture_->setCharm(current, model_.emoji(), artSource(model_, current));
    name_->setText(current.name);
    origin_->setText(current.origin);
    origin_->setToolTip(QString());
    ritual_->setPlainText(current.ritualTitle);
    strip_->setEmoji(model_.emoji());
    // Plain equality with the stored id: an id that names no charm marks no tile.
    strip_->setSelected(model_.selectedCharm(), !reduceMotion());
    switch_->setOn(model_.charmVisible());
    refreshBanner();
    refreshUpdate();
    updateGeometry();
}

void MenuBarPanel::refreshBanner()
{
    const bool shown = dropBannerShown(catalog_);
    if (shown)
        banner_->setTitle(catalog_.drop()->title);
    banner_->setVisible(shown);
    updateGeometry();
}

void MenuBarPanel::refreshUpdate()
{
    const UpdateButtonState state = updateButtonState(updateStatus_ ? updateStatus_() : PanelUpdateStatus{});
    update_->setPlainText(state.title);
    update_->setEnabled(state.enabled);
    update_->setVisible(state.visible);
    updateGeometry();
}

void MenuBarPanel::reloadArt()
{
    picture_->reloadArt();
    strip_->reloadArt();
}

void MenuBarPanel::applyScheme()
{
    // Child widgets inherit the palette, so the labels and the divider recolour along with the
    // panel.
    setPalette(Brand::widgetPalette(Brand::scheme()));
    update();
}

void MenuBarPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Auto-fill is off, so this is what paints the background.
    p.fillRect(rect(), palette().color(QPalette::Window));
}

} // namespace velmora
