#include "ui/CharmPicture.hpp"

#include "ui/Brand.hpp"

#include <QLabel>

namespace velmora {

CharmPicture::CharmPicture(SwayClock& clock, int emojiPixelSize, QWidget* parent)
    : QWidget(parent), emoji_(new QLabel(this)), art_(new DownloadingArt(clock, this)), emojiPixels_(emojiPixelSize)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    emoji_->setTextFormat(Qt::PlainText);
    emoji_->setAlignment(Qt::AlignCenter);
    QFont font = emojiFont(emoji_->font());
    font.setPixelSize(emojiPixelSize);
    emoji_->setFont(font);
    emoji_->hide();
}

void CharmPicture::setCharm(const CharmDefinition& charm, const QString& emoji, DownloadingArt::ImageSource art)
{
    const bool isEmoji = charm.id == emojiCharmID;
    showsEmoji_ = isEmoji;
    emoji_->setVisible(isEmoji);
    art_->setVisible(!isEmoji);
    if (isEmoji) {
        setEmoji(emoji);
        art_->setImage(std::nullopt);
    } else if (!(charm.id == charm_) || !art_->hasImage()) {
        art_->setImageSource(std::move(art));
    }
    charm_ = charm.id;
}

void CharmPicture::setEmoji(const QString& emoji)
{
    emoji_->setText(emoji.isEmpty() ? emptyEmoji : emoji);
    fitEmoji();
}

void CharmPicture::fitEmoji()
{
    // Several emoji side by side keep their size while they fit; a narrow picture draws them smaller.
    QFont font = emoji_->font();
    font.setPixelSize(emojiPixels_);
    const int wide = QFontMetrics(font).horizontalAdvance(emoji_->text());
    if (wide > width() && width() > 0)
        font.setPixelSize(std::max(8, emojiPixels_ * width() / wide));
    emoji_->setFont(font);
}

QString CharmPicture::emojiText() const
{
    return emoji_->text();
}

void CharmPicture::reloadArt()
{
    if (!showsEmoji_)
        art_->reload();
}

void CharmPicture::resizeEvent(QResizeEvent*)
{
    emoji_->setGeometry(rect());
    art_->setGeometry(rect());
    fitEmoji();
}

} // namespace velmora
