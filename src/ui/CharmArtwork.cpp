#include "ui/CharmArtwork.hpp"

#include "models/AppModel.hpp"
#include "services/CharmAssetProvider.hpp"
#include "services/PhotoStore.hpp"
#include "ui/CharmPicture.hpp"

#include <algorithm>
#include <cmath>

namespace velmora {

CharmArtwork::CharmArtwork(SwayClock& clock, QWidget* parent)
    : QWidget(parent), picture_(new CharmPicture(clock, emojiPixels, this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CharmArtwork::setCharm(const CharmDefinition& charm, const AppModel& model)
{
    std::optional<QImage> photo;
    if (charm.id == photoCharmID)
        photo = PhotoStore::image(model.studio(), devicePixelRatioF());
    showsPhoto_ = photo.has_value();
    if (showsPhoto_) {
        picture_->setCharm(charm, model.emoji(), [photo] { return photo; });
        picture_->art()->setImage(photo);
    } else {
        CharmCatalog* catalog = &model.catalog();
        // The settings window always shows a charm's base colours.
        picture_->setCharm(charm, model.emoji(),
                           [catalog, charm] { return CharmAssetProvider::loadedImage(*catalog, charm, 0); });
    }
    place();
}

void CharmArtwork::reloadArt()
{
    if (!showsPhoto_)
        picture_->reloadArt();
}

double CharmArtwork::photoInsetFor(const QSize& frame)
{
    const double side = std::min(frame.width(), frame.height());
    return photoInset * std::clamp(side / photoFrameHeight, 0.0, 1.0);
}

void CharmArtwork::place()
{
    const int inset = showsPhoto_ ? int(std::lround(photoInsetFor(size()))) : 0;
    picture_->setGeometry(rect().adjusted(inset, inset, -inset, -inset));
}

void CharmArtwork::resizeEvent(QResizeEvent*)
{
    place();
}

} // namespace velmora
