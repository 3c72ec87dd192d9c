#include "fx/FxShow.hpp"

namespace velmora {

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
