#include "fx/CharmAmbience.hpp"

namespace velmora {

void CharmAmbience::step(double dt, bool still)
{
    (void)dt;
    (void)still;
}

void CharmAmbience::drawOnArt(QPainter& painter, const QRectF& art, double cosYaw) const
{
    (void)painter;
    (void)art;
    (void)cosYaw;
}

void CharmAmbience::draw(QPainter& painter, const QRectF& art, double cosYaw) const
{
    (void)painter;
    (void)art;
    (void)cosYaw;
}

} // namespace velmora
