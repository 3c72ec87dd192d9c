#include "ui/DropBanner.hpp"

#include "services/CharmAssetProvider.hpp"
#include "ui/Brand.hpp"
#include "ui/NewBadge.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace velmora {

namespace {
constexpr int kInset = 10;
constexpr int kSpacing = 8;
constexpr double kRadius = 10;
} // namespace

DropBanner::DropBanner(QWidget* parent) : QAbstractButton(parent), title_(new QLabel), chevron_(new QLabel)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kInset, kInset, kInset, kInset);
    row->setSpacing(kSpacing);
    auto* badge = new NewBadge;
    row->addWidget(badge, 0, Qt::AlignVCenter);
    // Markup characters in a title are shown as typed.
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont callout = title_->font();
    callout.setPixelSize(12);
    callout.setWeight(QFont::DemiBold);
    title_->setFont(callout);
    row->addWidget(title_, 1, Qt::AlignVCenter);
    chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chevron_, 0, Qt::AlignVCenter);
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // A narrower card wraps the title onto more lines, so the parent layout has to ask
    // heightForWidth for the height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    updateChevron();
}

void DropBanner::setTitle(const QString& title)
{
    title_->setText(title);
    // The button has no text of its own, so assistive tools need the name set here along with each
    // title.
    setAccessibleName(title + tr(". Open Velmora to see them"));
    updateGeometry();
}

QString DropBanner::title() const
{
    return title_->text();
}

QSize DropBanner::sizeHint() const
{
    return layout()->sizeHint();
}

QSize DropBanner::minimumSizeHint() const
{
    return layout()->minimumSize();
}

int DropBanner::heightForWidth(int width) const
{
    return layout()->totalHeightForWidth(width);
}

void DropBanner::updateChevron()
{
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.55f);
    if (CharmAssetProvider::hasSymbol(QStringLiteral("chevron.right"))) {
        const QImage icon =
            CharmAssetProvider::symbolImage(QStringLiteral("chevron.right"), 10, secondary, devicePixelRatioF());
        chevron_->setPixmap(QPixmap::fromImage(icon));
    } else {
        chevron_->setTextFormat(Qt::PlainText);
        chevron_->setText(QStringLiteral("›"));
        QFont f = chevron_->font();
        f.setPixelSize(15);
        chevron_->setFont(f);
        QPalette pal = chevron_->palette();
        pal.setColor(QPalette::WindowText, secondary);
        chevron_->setPalette(pal);
    }
}

void DropBanner::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // updateChevron changes only the label's palette, not this widget's, so it does not lead back
    // here.
    if (event->type() == QEvent::PaletteChange)
        updateChevron();
}

void DropBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor tint = Brand::rose();
    tint.setAlphaF(isDown() ? 0.16f : 0.1f);
    p.fillPath(roundedRectPath(QRectF(rect()), kRadius), tint);
    if (hasFocus()) {
        QColor focus = palette().color(QPalette::Highlight);
        focus.setAlphaF(0.45f);
        // The 2 pixel pen is centred on its path, so an inset of 1 keeps the ring inside the
        // widget, and a radius of 9 makes its outer edge follow the card's radius of 10.
        p.strokePath(roundedRectPath(QRectF(rect()).adjusted(1, 1, -1, -1), kRadius - 1), QPen(focus, 2));
    }
}

} // namespace velmora
