#include "fx/FxShow.hpp"

#include "fx/FxData.hpp"

namespace velmora {

FxShow::FxShow(Host host, FxSounds& sounds) : m_host(std::move(host)), m_sounds(sounds) {}

bool FxShow::start(const std::optional<QJsonObject>& description)
{
    if (!description || m_active)
        return false;
    if (!m_lastShow || !FxData::same(*m_lastShow, *description))
        m_lastShow = description;
    // No show element is played yet: a started show has nothing to run and is over at once.
    return true;
}

void FxShow::step(double dt)
{
    (void)dt; // nothing moves while no show runs
}

void FxShow::draw(QPainter& painter) const
{
    (void)painter; // nothing is drawn while no show runs
}

void FxShow::stop()
{
    m_active = false;
}

} // namespace velmora
