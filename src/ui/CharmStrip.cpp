#include "ui/CharmStrip.hpp"

#include "ui/Brand.hpp"
#include "ui/CharmPicture.hpp"
#include "ui/PlainText.hpp"
#include "ui/SpringMotion.hpp"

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

CharmTile::CharmTile(SwayClock& clock, const CharmDefinition& charm, QWidget* parent)
    : QAbstractButton(parent), picture_(new CharmPicture(clock, kEmojiPixels, this)),
      selection_(new SpringMotion(springResponse, springDamping, 0.0, this))
{
    setCheckable(true);
    setFixedSize(tileSize);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    picture_->setGeometry(rect().adjusted(kPictureInset, kPictureInset, -kPictureInset, -kPictureInset));
    setCharm(charm);
    connect(selection_, &SpringMotion::changed, this, [this] { update(); });
}

void CharmTile::setCharm(const CharmDefinition& charm)
{
    id_ = charm.id;
    setToolTip(plainToolTip(charm.name));
    setAccessibleName(tr("Hang the ") + charm.name);
}

void CharmTile::nextCheckState()
{
    // The selection follows the model, not the click.
}

void CharmTile::setSelected(bool selected, bool animated)
{
    if (selected != isChecked())
        setChecked(selected);
    // An animated call with an unchanged target leaves the spring alone. A call without animation
    // goes through even then, so that it ends a movement still under way. A hidden tile jumps.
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
    // The ring is stroked centred on the shape, so half its width, 1 of 2, is kept free to hold it
    // inside the widget.
    const QRectF r = QRectF(rect()).adjusted(ringWidth / 2, ringWidth / 2, -ringWidth / 2, -ringWidth / 2);
    const QPainterPath shape = roundedRectPath(r, radius);
    // The spring can overshoot, while opacity and alpha need values from 0 to 1.
    const double t = std::clamp(selection_->value(), 0.0, 1.0);

    QColor plain = palette().color(QPalette::WindowText);
    // The plain fill fades out as the stage fades in: at t = 0.25 its alpha is 0.03 and the stage
    // is drawn at a quarter of its opacity.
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

CharmStrip::CharmStrip(SwayClock& clock, QWidget* parent) : QScrollArea(parent), clock_(clock), content_(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedHeight(stripHeight);
    setWidgetResizable(false);
    content_->resize(0, stripHeight);
    setWidget(content_);
    content_->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

// Tiles repeat every 52 + 8 = 60 pixels after an inset of 3, so index 2 starts at x = 123; y is
// (72 - 64) / 2 = 4.
QRect CharmStrip::tileRect(int index)
{
    return QRect(QPoint(kRowInset + index * (CharmTile::tileSize.width() + kTileSpacing),
                        (stripHeight - CharmTile::tileSize.height()) / 2),
                 CharmTile::tileSize);
}

void CharmStrip::setCharms(const QList<CharmDefinition>& charms, const QString& emoji,
                           const std::function<DownloadingArt::ImageSource(const CharmDefinition&)>& art)
{
    // Tiles are keyed by index, which means nothing in the new list, so all of them are retired
    // and handed out again by fill().
    for (CharmTile* t : std::as_const(built_)) {
        t->hide();
        spare_.append(t);
    }
    built_.clear();
    charms_ = charms;
    emoji_ = emoji;
    art_ = art;
    indexOf_.clear();
    // insert() replaces an earlier entry, so walking backwards makes the first charm win if an id
    // occurs twice.
    for (int i = int(charms_.size()) - 1; i >= 0; --i)
        indexOf_.insert(charms_.at(i).id.rawValue, i);
    const int n = int(charms_.size());
    // QRect::right() is the last pixel inside, hence the + 1: three charms give 174 + 1 + 3 = 178.
    const int width = n == 0 ? 0 : tileRect(n - 1).right() + 1 + kRowInset;
    content_->resize(width, stripHeight);
    fill();
}

CharmTile* CharmStrip::build(int index)
{
    if (CharmTile* t = built_.value(index, nullptr))
        return t;
    const CharmDefinition& charm = charms_.at(index);
    CharmTile* t = spare_.isEmpty() ? nullptr : spare_.takeLast();
    if (t) {
        t->setCharm(charm);
    } else {
        t = new CharmTile(clock_, charm, content_);
        connect(t, &QAbstractButton::clicked, this, [this, t] { emit tilePressed(t->charmId()); });
    }
    t->setGeometry(tileRect(index));
    t->picture()->setCharm(charm, emoji_, art_ ? art_(charm) : DownloadingArt::ImageSource{});
    t->setSelected(charm.id == selected_, false);
    t->show();
    built_.insert(index, t);
    return t;
}

void CharmStrip::fill()
{
    if (charms_.isEmpty())
        return;
    const int step = CharmTile::tileSize.width() + kTileSpacing;
    const int left = horizontalScrollBar()->value();
    const int first = std::max(0, (left - kRowInset) / step - spareTiles);
    const int last = std::min(int(charms_.size()) - 1, (left + viewport()->width()) / step + spareTiles);
    // Leaving tiles are collected before new ones are built, so build() finds them among the
    // spares.
    for (auto it = built_.begin(); it != built_.end();) {
        if (it.key() < first || it.key() > last) {
            it.value()->hide();
            spare_.append(it.value());
            it = built_.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = first; i <= last; ++i)
        build(i);
}

QList<CharmTile*> CharmStrip::tiles() const
{
    return built_.values();
}

// May build a tile far outside the view. The next fill() takes it back, so the pointer should not
// be kept across scrolling.
CharmTile* CharmStrip::tile(const CharmID& id)
{
    const auto it = indexOf_.constFind(id.rawValue);
    return it == indexOf_.constEnd() ? nullptr : build(*it);
}

void CharmStrip::setSelected(const CharmID& selected, bool animated)
{
    selected_ = selected;
    for (CharmTile* t : std::as_const(built_))
        t->setSelected(t->charmId() == selected, animated);
}

void CharmStrip::setEmoji(const QString& emoji)
{
    emoji_ = emoji;
    for (CharmTile* t : std::as_const(built_))
        if (t->picture()->showsEmoji())
            t->picture()->setEmoji(emoji);
}

void CharmStrip::reloadArt()
{
    for (CharmTile* t : std::as_const(built_))
        t->picture()->reloadArt();
}

void CharmStrip::centreSelected()
{
    const auto it = indexOf_.constFind(selected_.rawValue);
    if (it == indexOf_.constEnd())
        return;
    const int centre = tileRect(*it).center().x();
    QScrollBar* bar = horizontalScrollBar();
    // Near the ends the tile cannot be centred: index 2 has its centre at 148, which in a view 300
    // wide asks for -2 and gets the minimum.
    bar->setValue(std::clamp(centre - viewport()->width() / 2, bar->minimum(), bar->maximum()));
    // Setting the value the bar already has scrolls nothing, so the tiles are filled in here as
    // well.
    fill();
}

void CharmStrip::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    centreSelected();
    // Once more when the first layout pass has sized the viewport, still before anything moves on screen.
    QTimer::singleShot(0, this, [this] { centreSelected(); });
}

void CharmStrip::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    fill();
}

// The scroll area calls this whenever its bar moves, so one place covers the wheel, centring and
// keyboard scrolling.
void CharmStrip::scrollContentsBy(int dx, int dy)
{
    QScrollArea::scrollContentsBy(dx, dy);
    fill();
}

void CharmStrip::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    // The larger axis wins, so an ordinary vertical wheel moves the strip too. A usual notch of
    // 120 moves it 60 pixels, one tile and its gap.
    const int step = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    QScrollBar* bar = horizontalScrollBar();
    bar->setValue(bar->value() - step / 2);
    event->accept();
}

} // namespace velmora
