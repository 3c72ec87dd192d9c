#include "ui/CharmStrip.hpp"

#include "ui/Brand.hpp"
#include "ui/CharmPicture.hpp"
#include "ui/PlainText.hpp"
#include "ui/SpringMotion.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

namespace velmora {

namespace {
constexpr int kPictureInset = 6;
constexpr int kTileSpacing = 8;
constexpr int kRowInset = 3;
constexpr int kEmojiPixels = 28;
} // namespace

CharmTile::CharmTile(const CharmDefinition& charm, QWidget* parent)
    : QAbstractButton(parent), id_(charm.id), picture_(new CharmPicture(kEmojiPixels, this)),
      selection_(new SpringMotion(springResponse, springDamping, 0.0, this))
{
    setCheckable(true);
    setFixedSize(tileSize);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    picture_->setGeometry(rect().adjusted(kPictureInset, kPictureInset, -kPictureInset, -kPictureInset));
    setToolTip(plainToolTip(charm.name));
    setAccessibleName(tr("Hang the ") + charm.name);
    connect(selection_, &SpringMotion::changed, this, [this] { update(); });
}

void CharmTile::nextCheckState()
{
    // The selection follows the model, not the click.
}

void CharmTile::setSelected(bool selected, bool animated)
{
    if (selected != isChecked())
        setChecked(selected);
    if (selection_->target() != (selected ? 1.0 : 0.0) || !animated)
        selection_->moveTo(selected ? 1.0 : 0.0, animated && isVisible());
}

double CharmTile::selection() const
{
    return selection_->value();
}

bool CharmTile::isMoving() const
{
    return selection_->isMoving();
}

void CharmTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(ringWidth / 2, ringWidth / 2, -ringWidth / 2, -ringWidth / 2);
    const QPainterPath shape = roundedRectPath(r, radius);
    const double t = std::clamp(selection_->value(), 0.0, 1.0);

    QColor plain = palette().color(QPalette::WindowText);
    plain.setAlphaF(0.04f * float(1.0 - t));
    p.fillPath(shape, plain);
    if (t > 0) {
        p.setOpacity(t);
        p.fillPath(shape, Brand::stage(r));
        QPen ring(Brand::rose(), ringWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        ring.setMiterLimit(10);
        p.strokePath(shape, ring);
        p.setOpacity(1);
    }
    if (hasFocus()) {
        QColor focus = palette().color(QPalette::Highlight);
        focus.setAlphaF(0.4f);
        p.strokePath(shape, QPen(focus, 1));
    }
}

CharmStrip::CharmStrip(QWidget* parent) : QScrollArea(parent), content_(new QWidget), row_(new QHBoxLayout(content_))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedHeight(stripHeight);
    setWidgetResizable(true);
    row_->setContentsMargins(kRowInset, kRowInset, kRowInset, kRowInset);
    row_->setSpacing(kTileSpacing);
    row_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    content_->setAutoFillBackground(false);
    setWidget(content_);
    viewport()->setAutoFillBackground(false);
}

void CharmStrip::setCharms(const QList<CharmDefinition>& charms, const QString& emoji,
                           const std::function<DownloadingArt::ImageSource(const CharmDefinition&)>& art)
{
    qDeleteAll(tiles_);
    tiles_.clear();
    for (const CharmDefinition& charm : charms) {
        auto* tile = new CharmTile(charm, content_);
        tile->picture()->setCharm(charm, emoji, art(charm));
        const CharmID id = charm.id;
        connect(tile, &QAbstractButton::clicked, this, [this, id] { emit tilePressed(id); });
        row_->addWidget(tile);
        tiles_.append(tile);
    }
    setSelected(selected_, false);
}

CharmTile* CharmStrip::tile(const CharmID& id) const
{
    for (CharmTile* t : tiles_)
        if (t->charmId() == id)
            return t;
    return nullptr;
}

void CharmStrip::setSelected(const CharmID& selected, bool animated)
{
    selected_ = selected;
    for (CharmTile* t : tiles_)
        t->setSelected(t->charmId() == selected, animated);
}

void CharmStrip::setEmoji(const QString& emoji)
{
    for (CharmTile* t : tiles_)
        if (t->picture()->showsEmoji())
            t->picture()->setEmoji(emoji);
}

void CharmStrip::reloadArt()
{
    for (CharmTile* t : tiles_)
        t->picture()->reloadArt();
}

void CharmStrip::centreSelected()
{
    CharmTile* target = tile(selected_);
    if (!target)
        return;
    content_->layout()->activate();
    const int centre = target->geometry().center().x();
    QScrollBar* bar = horizontalScrollBar();
    bar->setValue(std::clamp(centre - viewport()->width() / 2, bar->minimum(), bar->maximum()));
}

void CharmStrip::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    centreSelected();
    // Once more when the first layout pass has sized the content, still before anything moves on screen.
    QTimer::singleShot(0, this, [this] { centreSelected(); });
}

void CharmStrip::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    const int step = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    QScrollBar* bar = horizontalScrollBar();
    bar->setValue(bar->value() - step / 2);
    event->accept();
}

} // namespace velmora
