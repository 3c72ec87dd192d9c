#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <optional>

namespace velmora {

class SpringMotion;
class SwayClock;

// A charm's art when it is available, else the swaying empty cord; the art fades in from 18 points above with
// a springy settle when it arrives, and fades out when it goes. Under Reduce Motion everything changes at once
// and the cord hangs still.
class DownloadingArt : public QWidget {
    Q_OBJECT
public:
    using ImageSource = std::function<std::optional<QImage>()>;

    static constexpr double springResponse = 0.5;
    static constexpr double springDamping = 0.5;
    static constexpr double dropDistance = 18.0;

    // The cord sways to `clock`, the one clock of all the placeholders of its owner's views.
    explicit DownloadingArt(SwayClock& clock, QWidget* parent = nullptr);
    ~DownloadingArt() override;

    // Shows this image (or the cord); the first image shown is not animated.
    void setImage(const std::optional<QImage>& image);
    // Asks `source` for the image the first time the view is painted and again after each reload(), so views
    // scrolled out of sight never load their picture. The first answer shows at once; a reload's answer is an
    // arrival and animates.
    void setImageSource(ImageSource source);
    void reload();

    bool hasImage() const { return image_.has_value(); }
    bool showsCord() const;
    bool isAnimating() const;
    // 0 = the cord alone, 1 = the image in place; overshoots while it settles.
    double presence() const;

    // The rectangle the image takes inside `bounds`: scaled to fit, aspect kept, centred.
    static QRectF fittedRect(QSizeF image, const QRectF& bounds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void apply(const std::optional<QImage>& image, bool animated);
    void presenceChanged();
    void resolveSource();
    void updateSway();
    const QPixmap& scaledImage(const QImage& image, QSize pixels);

    std::optional<QImage> image_;
    std::optional<QImage> leaving_; // the image that fades out after it went
    QPixmap scaled_;
    qint64 scaledKey_ = 0;
    SwayClock& clock_;
    ImageSource source_;
    bool sourceResolved_ = true;
    bool swaying_ = true;
    bool paintedOnce_ = false;
    bool animateResolve_ = false; // only a reload's answer is an arrival
    SpringMotion* motion_;
    bool swayOn_ = false; // listening to the sway clock
};

} // namespace velmora
