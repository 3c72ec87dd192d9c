#include "ui/DownloadingArt.hpp"

#include "platform/DesktopAppearance.hpp"
#include "ui/EmptyCord.hpp"
#include "ui/SpringMotion.hpp"
#include "ui/SwayClock.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmora {

DownloadingArt::DownloadingArt(SwayClock& clock, QWidget* parent)
    : QWidget(parent), clock_(clock), motion_(new SpringMotion(springResponse, springDamping, 0.0, this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(motion_, &SpringMotion::changed, this, [this] { presenceChanged(); });
    swaying_ = !reduceMotion();
}

DownloadingArt::~DownloadingArt()
{
    clock_.remove(this);
}

QRectF DownloadingArt::fittedRect(QSizeF image, const QRectF& bounds)
{
    if (image.isEmpty() || bounds.isEmpty())
        return {};
    // The smaller ratio makes both sides fit: a 200x100 image in a 50x50 box gets min(0.25, 0.5) =
    // 0.25, so 50x25, placed 12.5 below the top.
    const double scale = std::min(bounds.width() / image.width(), bounds.height() / image.height());
    const QSizeF fitted = image * scale;
    return QRectF(bounds.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
}

void DownloadingArt::setImage(const std::optional<QImage>& image)
{
    // Dropping the source keeps a later paint or reload() from replacing this picture.
    source_ = nullptr;
    sourceResolved_ = true;
    apply(image && !image->isNull() ? image : std::nullopt, true);
}

void DownloadingArt::setImageSource(ImageSource source)
{
    source_ = std::move(source);
    sourceResolved_ = false;
    animateResolve_ = false;
    update();
}

void DownloadingArt::reload()
{
    if (!source_)
        return;
    sourceResolved_ = false;
    animateResolve_ = true;
    update();
}

void DownloadingArt::resolveSource()
{
    if (sourceResolved_ || !source_)
        return;
    // Set before the call, so that a reload() made while the source runs stays pending for the
    // next paint.
    sourceResolved_ = true;
    std::optional<QImage> image = source_();
    apply(image && !image->isNull() ? image : std::nullopt, animateResolve_);
}

bool DownloadingArt::showsCord() const
{
    // The cord stays through a transition in either direction, since it fades against the picture.
    return !image_ || motion_->isMoving();
}

bool DownloadingArt::isAnimating() const
{
    return motion_->isMoving();
}

double DownloadingArt::presence() const
{
    return motion_->value();
}

void DownloadingArt::apply(const std::optional<QImage>& image, bool animated)
{
    const bool had = image_.has_value();
    const bool has = image.has_value();
    // Read again at each change, so a new Reduce Motion setting counts from the next picture on.
    swaying_ = !reduceMotion();
    // A picture that is there from the start, or any change under Reduce Motion, shows at once.
    const bool animate = animated && swaying_ && paintedOnce_ && isVisible();
    if (had && has) {
        // One picture replaced by another: no transition.
        image_ = image;
    } else if (has) {
        image_ = image;
        leaving_.reset();
        motion_->moveTo(1.0, animate);
    } else if (had) {
        // Kept because image_ is emptied now, while paintEvent still needs something to fade out.
        leaving_ = image_;
        image_.reset();
        motion_->moveTo(0.0, animate);
    }
    updateSway();
    update();
}

void DownloadingArt::presenceChanged()
{
    // The old picture can go only once the spring rests; before that it is still being drawn.
    if (!motion_->isMoving() && !image_)
        leaving_.reset();
    updateSway();
    update();
}

void DownloadingArt::updateSway()
{
    const bool on = swaying_ && showsCord() && isVisible();
    if (on == swayOn_)
        return;
    swayOn_ = on;
    if (on)
        clock_.add(this);
    else
        clock_.remove(this);
}

void DownloadingArt::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateSway();
}

void DownloadingArt::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Out of sight, a picture its source can give again is let go; it is asked for at the next paint and then
    // shows at once, as a first answer does.
    if (source_ && (image_ || leaving_)) {
        image_.reset();
        leaving_.reset();
        scaled_ = QPixmap();
        scaledKey_ = 0;
        sourceResolved_ = false;
        animateResolve_ = false;
        motion_->moveTo(0.0, false);
    }
    updateSway();
}

const QPixmap& DownloadingArt::scaledImage(const QImage& image, QSize pixels)
{
    // The single cached pixmap spares a smooth rescale on every animation frame. The aspect ratio
    // is ignored because fittedRect already kept it; keeping it here could give a size other than
    // `pixels`, and the cache would then miss on each paint.
    const qint64 key = image.cacheKey();
    if (key != scaledKey_ || scaled_.size() != pixels) {
        scaled_ = QPixmap::fromImage(image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        scaledKey_ = key;
    }
    return scaled_;
}

void DownloadingArt::paintEvent(QPaintEvent*)
{
    resolveSource();
    paintedOnce_ = true;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double presence = motion_->value();
    const double opacity = std::clamp(presence, 0.0, 1.0);

    if (showsCord()) {
        const QColor primary = palette().color(QPalette::WindowText);
        QColor secondary = primary;
        secondary.setAlphaF(0.55f);
        p.setOpacity(image_ || leaving_ ? 1.0 - opacity : 1.0);
        EmptyCord::paint(p, size(), swaying_ ? EmptyCord::phaseAt(EmptyCord::nowSinceReferenceDate()) : 0.0, primary,
                         secondary);
    }

    const std::optional<QImage>& shown = image_ ? image_ : leaving_;
    if (shown) {
        QRectF target = fittedRect(shown->size(), rect());
        // Arriving art slides down into place; leaving art only fades.
        if (image_)
            target.translate(0, -dropDistance * (1.0 - presence));
        const double dpr = devicePixelRatioF();
        const QSize pixels(std::max(1, int(std::lround(target.width() * dpr))),
                           std::max(1, int(std::lround(target.height() * dpr))));
        QPixmap pixmap = scaledImage(*shown, pixels);
        pixmap.setDevicePixelRatio(dpr);
        p.setOpacity(opacity);
        p.drawPixmap(target.topLeft(), pixmap);
    }
}

} // namespace velmora
