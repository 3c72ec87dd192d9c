#include "fx/CharmEffects.hpp"

#include "overlay/CharmCanvasView.hpp"

#include <algorithm>

namespace velmora {

CharmEffects::CharmEffects(CharmCanvasView& canvas) : m_canvas(canvas) {}

void CharmEffects::setCharm(const CharmID& id)
{
    std::optional<QJsonObject> description = m_canvas.sources().effects ? m_canvas.sources().effects(id)
                                                                         : std::nullopt;
    // A description of a later version than this program reads counts as none.
    if (description && description->value(QStringLiteral("v")).toDouble(1) > 1)
        description.reset();
    if (description == m_description)
        return;
    m_description = std::move(description);
    m_show.stop();
    m_ambience = CharmAmbience(m_description);
}

CharmEffects::RitualAnswer CharmEffects::ritual()
{
    RitualAnswer answer;
    answer.own = m_ambience.takeRitual();
    if (m_description && m_description->value(QStringLiteral("show")).isObject())
        answer.own = true;
    if (m_description)
        answer.push = m_description->value(QStringLiteral("push")).toBool(false);
    return answer;
}

void CharmEffects::step(double now, bool still)
{
    const double dt = m_lastTick > 0 ? std::min(0.25, now - m_lastTick) : 0;
    m_lastTick = now;
    m_show.step(dt);
    m_ambience.step(dt, still);
}

void CharmEffects::resetTick()
{
    m_lastTick = 0;
}

} // namespace velmora
