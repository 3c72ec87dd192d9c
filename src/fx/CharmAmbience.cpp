#include "fx/CharmAmbience.hpp"

namespace velmora {

CharmAmbience::CharmAmbience(Host host) : m_host(std::move(host)) {}

void CharmAmbience::setCharm(const std::optional<QJsonObject>& description)
{
    m_description = description;
}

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
