#include "ui/DropSheet.hpp"

#include "models/AppModel.hpp"
#include "overlay/CanvasGeometry.hpp"
#include "overlay/CharmDepth.hpp"
#include "platform/DesktopAppearance.hpp"
#include "services/CharmAssetProvider.hpp"
#include "services/CharmCatalog.hpp"
#include "services/PhotoStore.hpp"
#include "ui/ArtHang.hpp"
#include "ui/Brand.hpp"
#include "ui/CharmPicture.hpp"
#include "ui/EmptyCord.hpp"
#include "ui/FocusRing.hpp"
#include "ui/PanelButton.hpp"
#include "ui/PlainText.hpp"
#include "ui/ViewServices.hpp"

#include <QAbstractButton>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {
constexpr int kRowSpacing = 10;
constexpr int kChipMinWidth = 150;
} // namespace

// MARK: derived values

QList<DropSheet::Chip> DropSheet::chips(const QList<Drawer>& drawers, const QList<CharmDefinition>& charms,
                                        const Drop& drop)
{
    // A set, so an id listed twice in the drop still counts its charm once.
    const QSet<QString> brought(drop.charms.begin(), drop.charms.end());
    QList<Chip> out;
    for (const Drawer& drawer : drawers) {
        int count = 0;
        // The condition adds 0 or 1 per charm. If a drop brings three charms, two in one drawer
        // and one in another, the chips count 2 and 1, in the order of the drawers; drawers with
        // none get no chip.
        for (const CharmDefinition& charm : charms)
            count += charm.collection == drawer.id && brought.contains(charm.id.rawValue);
        if (count > 0)
            out.append({drawer.id, drawer.name, count});
    }
    return out;
}

QList<CharmDefinition> DropSheet::featured(const CharmCatalog& catalog, const Drop& drop)
{
    QList<CharmDefinition> out;
    // The drop's own order is kept, which matters because the first entry is the one the "Hang"
    // button names and hangs.
    for (const QString& id : drop.featured)
        out.append(catalog.definition(CharmID(id)));
    return out;
}

QString DropSheet::lookAroundDrawer(const QList<Chip>& chips)
{
    // With no chips there is no drawer to take from the drop, so a fixed one stands in.
    return chips.isEmpty() ? QStringLiteral("World") : chips.first().drawer;
}

QString DropSheet::chipText(const Chip& chip)
{
    return chip.name + QStringLiteral(" · ") + QString::number(chip.count);
}

// MARK: featured stage

FeaturedStage::FeaturedStage(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), frames_(new QTimer(this))
{
    setFixedHeight(stageHeight);
    setCursor(Qt::PointingHandCursor);
    frames_->setInterval(16);
    frames_->setTimerType(Qt::PreciseTimer);
    connect(frames_, &QTimer::timeout, this, [this] { update(); });
    // A figure drawn as an empty cord for want of its art is redrawn once the art arrives.
    connect(&model_.catalog(), &CharmCatalog::arrivalsChanged, this, [this] { update(); });
}

namespace {

// A figure's button: it draws nothing (the stage draws the figure) and lets the mouse through to the stage.
class FigureButton final : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent*) override {}
};

} // namespace

void FeaturedStage::setCharms(const QList<CharmDefinition>& charms)
{
    charms_ = charms;
    qDeleteAll(figures_);
    figures_.clear();
    for (int i = 0; i < charms_.size(); ++i) {
        auto* figure = new FigureButton(this);
        const QString name = tr("Hang the ") + charms_.at(i).name;
        figure->setAccessibleName(name);
        figure->setText(name);
        figure->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Tab reaches each figure; Space hangs it, the stage draws its focus ring on the swaying figure.
        figure->setFocusPolicy(Qt::TabFocus);
        FocusRing::drawsOwnRing(figure);
        connect(figure, &QAbstractButton::clicked, this, [this, i] { emit charmClicked(i); });
        figure->setGeometry(share(i).toRect());
        figure->show();
        figures_.append(figure);
    }
    update();
}

void FeaturedStage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (int i = 0; i < figures_.size(); ++i)
        figures_.at(i)->setGeometry(share(i).toRect());
}

double FeaturedStage::figureWidth(double shareWidth)
{
    // A box half `a` wide (ring included) hanging `depth` below its pivot reaches a·cos θ + depth·sin θ sideways
    // at the angle θ. Downwards the stage has room for the whole picture at any width it is given.
    const double ring = FocusRing::ringGap + FocusRing::ringWidth;
    const double theta = qDegreesToRadians(swayDegrees);
    const double depth = cordHeight + artHeight + ring;
    const double half = (shareWidth / 2 - depth * std::sin(theta)) / std::cos(theta) - ring;
    return std::clamp(2 * half, 0.0, std::min(shareWidth, double(artHeight)));
}

QRectF FeaturedStage::cordRect()
{
    return QRectF(-0.75, 0, 1.5, cordHeight);
}

double FeaturedStage::swayReach(const QRectF& figure)
{
    // The farthest a corner gets from the pivot's vertical at either end of the sway.
    const double theta = qDegreesToRadians(swayDegrees);
    double reach = 0;
    for (const QPointF& c : {figure.topLeft(), figure.topRight(), figure.bottomLeft(), figure.bottomRight()})
        for (double a : {-theta, theta})
            reach = std::max(reach, std::abs(c.x() * std::cos(a) - c.y() * std::sin(a)));
    return reach;
}

QRectF FeaturedStage::fittedPicture(QSizeF picture, double shareWidth, double loopY, std::optional<double> hook,
                                    bool locket)
{
    // A picture hung off its centre (its hook to one side) reaches farther to that side: it is drawn smaller
    // until it sways inside its share with its ring.
    const double ring = FocusRing::ringGap + FocusRing::ringWidth;
    double width = figureWidth(shareWidth);
    QRectF r = pictureRect(picture, width, loopY, hook, locket);
    for (int k = 0; k < 4 && !r.isEmpty(); ++k) {
        const double reach = swayReach(r.united(cordRect()).adjusted(-ring, -ring, ring, ring));
        if (reach <= shareWidth / 2)
            break;
        width *= 0.98 * (shareWidth / 2) / reach;
        r = pictureRect(picture, width, loopY, hook, locket);
    }
    return r;
}

double FeaturedStage::angleAt(int index, double seconds)
{
    // At second 0 the first figure hangs straight and the second stands at 7 * sin(1.3), about 6.7
    // degrees. One full swing takes 2π / 2.4, about 2.6 seconds.
    return swayDegrees * std::sin(phaseStep * index + swayRate * seconds);
}

QRectF FeaturedStage::share(int index) const
{
    const int n = int(charms_.size());
    // An empty rectangle contains no point, so a bad index never counts as a hit.
    if (n == 0 || index < 0 || index >= n)
        return {};
    // The gaps are taken off before dividing: a width of 504 with three charms gives (504 - 20) /
    // 3, about 161.3 each, starting at 0, 171.3 and 342.7.
    const double w = (width() - kRowSpacing * (n - 1)) / double(n);
    return QRectF(index * (w + kRowSpacing), 0, w, height());
}

QRectF FeaturedStage::pictureRect(QSizeF picture, double width, double loopY, std::optional<double> hook, bool locket)
{
    // The picture's box is the largest square under the cord, as the desktop charm's art fills its box; the
    // box is hung by its loop point, so the cord ends in the picture's loop whatever the figure's width.
    const double inset = locket ? locketInset : 0;
    const double side = std::max(0.0, std::min(width, double(artHeight)) - 2 * inset);
    const auto r = CanvasGeometry::artRect(picture, side, loopY, locket ? std::nullopt : hook);
    return r ? r->translated(0, cordHeight) : QRectF();
}

int FeaturedStage::indexAt(QPointF point) const
{
    // The shares do not swing with the figures, so a click target stays still; a point in a gap
    // between shares gives -1.
    for (int i = 0; i < charms_.size(); ++i)
        if (share(i).contains(point))
            return i;
    return -1;
}

void FeaturedStage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const double t = EmptyCord::nowSinceReferenceDate();
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintCharmStage(p, bounds, 18, Brand::scheme(), [&](QPainter& q) {
        q.setRenderHint(QPainter::Antialiasing);
        const double content = cordHeight + artHeight;
        const double top = (height() - content) / 2;
        for (int i = 0; i < charms_.size(); ++i) {
            const CharmDefinition& charm = charms_.at(i);
            const QRectF s = share(i);
            q.save();
            q.translate(s.center().x(), top);
            q.rotate(angleAt(i, t));
            q.fillRect(QRectF(-0.75, 0, 1.5, cordHeight), Brand::line());
            const double w = figureWidth(s.width());
            const QRectF art(-w / 2, cordHeight, w, artHeight);
            QRectF drawn = art;
            std::optional<QImage> image;
            if (charm.id == emojiCharmID) {
                QFont f = q.font();
                f.setPixelSize(64);
                q.setFont(f);
                q.setPen(palette().color(QPalette::WindowText));
                const QString e = model_.emoji().isEmpty() ? CharmPicture::emptyEmoji : model_.emoji();
                q.drawText(art, Qt::AlignCenter | Qt::TextSingleLine, e);
            } else {
                if (charm.id == photoCharmID)
                    image = PhotoStore::image(model_.studio());
                const bool locket = image.has_value();
                if (!image)
                    image = CharmAssetProvider::loadedImage(model_.catalog(), charm, 0);
                if (image) {
                    const std::optional<double> hook =
                        locket ? std::nullopt : std::optional(CharmDepth::hookPosition(*image));
                    drawn = fittedPicture(image->deviceIndependentSize(), s.width(), charm.shape().loopY, hook, locket);
                    q.drawImage(drawn, *image);
                } else {
                    q.save();
                    q.translate(art.topLeft());
                    QColor secondary = palette().color(QPalette::WindowText);
                    secondary.setAlphaF(0.55f);
                    EmptyCord::paint(q, art.size(), 0, palette().color(QPalette::WindowText), secondary);
                    q.restore();
                }
            }
            if (i < figures_.size() && FocusRing::shown(figures_.at(i)))
                FocusRing::paint(q, drawn.united(cordRect()), 10);
            q.restore();
        }
    });
}

void FeaturedStage::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int i = indexAt(event->position());
    if (i >= 0)
        emit charmClicked(i);
}

bool FeaturedStage::event(QEvent* event)
{
    // Handled by hand because each figure needs its own tip; between figures a tip still showing
    // is hidden.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int i = indexAt(help->pos());
        if (i >= 0)
            QToolTip::showText(help->globalPos(), plainToolTip(tr("Hang the ") + charms_.at(i).name), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void FeaturedStage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Angles are worked out from the clock and not from counted frames, so stopping the timer
    // while hidden does not upset the motion.
    frames_->start();
}

void FeaturedStage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    frames_->stop();
}

// MARK: sheet

DropSheet::DropSheet(AppModel& model, const ViewServices& services, std::function<void(const QString&)> openDrawer,
                     std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), model_(model), catalog_(model.catalog()), openDrawer_(std::move(openDrawer)),
      dismiss_(std::move(dismiss)), kicker_(new QLabel), headline_(new QLabel), text_(new QLabel),
      stage_(new FeaturedStage(model)), chipBox_(new QWidget),
      lookAround_(new PanelButton(PanelButton::Kind::bordered, PanelButton::Size::large)),
      hangFirst_(new PanelButton(PanelButton::Kind::prominent, PanelButton::Size::large)), hangNote_(new QLabel),
      artHang_(new ArtHang(model, services.bus, this))
{
    setObjectName(QStringLiteral("DropSheet"));
    setFixedWidth(sheetWidth);
    setPalette(Brand::widgetPalette(Brand::scheme()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(14);
    kicker_->setText(tr("NEW IN VELMORA"));
    QFont kf = kicker_->font();
    kf.setPixelSize(11);
    kf.setBold(true);
    kf.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    kicker_->setFont(kf);
    column->addWidget(kicker_);
    headline_->setTextFormat(Qt::RichText);
    headline_->setWordWrap(true);
    headline_->setFont(serifFont(30));
    column->addWidget(headline_);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(text_);
    column->addWidget(stage_);
    new QGridLayout(chipBox_);
    chipBox_->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(chipBox_);
    auto* buttons = new QHBoxLayout;
    lookAround_->setPlainText(tr("Look around"));
    buttons->addWidget(lookAround_);
    buttons->addStretch(1);
    hangFirst_->setDefault(true);
    hangFirst_->setAutoDefault(true);
    buttons->addWidget(hangFirst_);
    column->addLayout(buttons);
    artHang_->showNoteIn(hangNote_);
    hangNote_->setAlignment(Qt::AlignRight);
    column->addWidget(hangNote_);
    connect(artHang_, &ArtHang::hung, this, [this] {
        if (dismiss_)
            dismiss_();
    });

    connect(lookAround_, &QPushButton::clicked, this, &DropSheet::lookAround);
    connect(hangFirst_, &QPushButton::clicked, this, [this] {
        if (!featured_.isEmpty())
            hang(featured_.first());
    });
    connect(stage_, &FeaturedStage::charmClicked, this, [this](int i) {
        if (i >= 0 && i < featured_.size())
            hang(featured_.at(i));
    });
    connect(&catalog_, &CharmCatalog::changed, this, &DropSheet::rebuild);
    connect(&services.appearance, &DesktopAppearance::colorSchemeChanged, this, [this] {
        setPalette(Brand::widgetPalette(Brand::scheme()));
        rebuild();
    });
    rebuild();
}

void DropSheet::rebuild()
{
    const std::optional<Drop>& drop = catalog_.drop();
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        w->setVisible(drop.has_value());
    hangNote_->setVisible(drop.has_value() && !artHang_->note().isEmpty());
    if (!drop) {
        // The drop went away while shown: the sheet keeps one way to close.
        chips_.clear();
        featured_.clear();
        lookAround_->setVisible(true);
        return;
    }
    QPalette rose = kicker_->palette();
    rose.setColor(QPalette::WindowText, Brand::rose());
    kicker_->setPalette(rose);
    QString headline = drop->title.toHtmlEscaped();
    if (drop->accent)
        headline +=
            QStringLiteral(" <i style=\"color:%1\">%2</i>").arg(Brand::rose().name(), drop->accent->toHtmlEscaped());
    headline_->setText(headline);
    text_->setText(drop->text);

    featured_ = featured(catalog_, *drop);
    stage_->setCharms(featured_);
    stage_->setVisible(!featured_.isEmpty());
    chips_ = chips(catalog_.drawers(), catalog_.charms(), *drop);

    auto* grid = static_cast<QGridLayout*>(chipBox_->layout());
    qDeleteAll(chipButtons_);
    chipButtons_.clear();
    grid->setSpacing(8);
    const int columns = std::max(1, (sheetWidth - 2 * padding + 8) / (kChipMinWidth + 8));
    QColor fill = Brand::rose();
    fill.setAlphaF(0.12f);
    for (int i = 0; i < chips_.size(); ++i) {
        const Chip chip = chips_.at(i);
        auto* button = new QPushButton(escapeMnemonic(chipText(chip)), chipBox_);
        button->setCursor(Qt::PointingHandCursor);
        // Return is the hang button's whatever has the focus (keyPressEvent): a focused chip does not take it.
        button->setAutoDefault(false);
        // The chip wears the window's focus ring; the style sheet's own focus mark looks like selected text.
        FocusRing::setRadius(button, 13);
        button->setStyleSheet(QStringLiteral("QPushButton { background: rgba(%1,%2,%3,31); color: %4; border: none;"
                                             " border-radius: 13px; padding: 6px 12px; font-weight: 500;"
                                             " outline: none; }")
                                  .arg(fill.red())
                                  .arg(fill.green())
                                  .arg(fill.blue())
                                  .arg(Brand::rose().name()));
        connect(button, &QPushButton::clicked, this, [this, id = chip.drawer] {
            if (openDrawer_)
                openDrawer_(id);
        });
        grid->addWidget(button, i / columns, i % columns, Qt::AlignLeft);
        chipButtons_.append(button);
    }
    chipBox_->setVisible(!chips_.isEmpty());
    hangFirst_->setVisible(!featured_.isEmpty());
    if (!featured_.isEmpty())
        hangFirst_->setPlainText(tr("Hang ") + featured_.first().name);
}

void DropSheet::hang(const CharmDefinition& charm)
{
    artHang_->hang(charm);
}

void DropSheet::lookAround()
{
    // Only the drawer callback runs here, with the first chip's drawer or the fallback when chips_
    // is empty.
    if (openDrawer_)
        openDrawer_(lookAroundDrawer(chips_));
}

void DropSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (hangFirst_->isVisible())
            hangFirst_->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DropSheet::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Asking for the art starts the downloads of what is missing; arrivals redraw the stage.
    for (const CharmDefinition& charm : std::as_const(featured_))
        catalog_.artURL(charm);
}

void DropSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The colour is read at each paint, so a scheme change needs only a repaint here.
    p.fillRect(rect(), Brand::paper());
}

} // namespace velmora
