#pragma once

#include "fx/AmbienceSink.hpp"

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <cmath>
#include <cstdint>
#include <vector>

namespace velmora::testing {

// Records what the ambience draws, with the blend and frame depth each shape was drawn in.
class RecordingSink final : public AmbienceSink {
public:
    struct Puff {
        std::uint32_t rgb;
        QPointF centre;
        double radius;
        double alpha;
        AmbienceBlend blend;
        int depth;      // saves open around it
        QPointF offset; // translation in force
        double turn;    // rotation in force, radians
    };
    struct Stroke {
        QPointF from, to;
        double width;
        QColor color;
    };

    void save() override
    {
        stack.push_back({blend, offset, turn});
        ++depth;
    }
    void restore() override
    {
        if (stack.empty()) {
            unbalanced = true;
            return;
        }
        blend = stack.back().blend;
        offset = stack.back().offset;
        turn = stack.back().turn;
        stack.pop_back();
        --depth;
    }
    void translate(QPointF by) override { offset += by; }
    void rotate(double radians) override { turn += radians; }
    void setBlend(AmbienceBlend b) override { blend = b; }
    void puff(std::uint32_t rgb, QPointF centre, double radius, double alpha) override
    {
        if (!std::isfinite(centre.x()) || !std::isfinite(centre.y()) || !std::isfinite(radius) || !std::isfinite(alpha))
            nonFinite = true;
        puffs.push_back({rgb, centre, radius, alpha, blend, depth, offset, turn});
    }
    void stroke(QPointF from, QPointF to, double width, const QColor& color) override
    {
        if (!std::isfinite(from.x() + from.y() + to.x() + to.y() + width))
            nonFinite = true;
        strokes.push_back({from, to, width, color});
    }
    void fillEllipse(const QRectF& bounds, const QColor& color) override { ellipses.push_back({bounds, color}); }
    void clipEllipse(const QRectF& bounds) override { clips.push_back(bounds); }

    std::vector<Puff> of(std::uint32_t rgb) const
    {
        std::vector<Puff> out;
        for (const Puff& p : puffs)
            if (p.rgb == rgb)
                out.push_back(p);
        return out;
    }
    // Selects by the blend in force when the puff was drawn, not the current one, and keeps
    // drawing order.
    std::vector<Puff> in(AmbienceBlend b) const
    {
        std::vector<Puff> out;
        for (const Puff& p : puffs)
            if (p.blend == b)
                out.push_back(p);
        return out;
    }
    // Assigning a fresh object also resets the flags, depth, blend, transform and saved states, so
    // nothing leaks into the next recording.
    void clear() { *this = RecordingSink(); }

    std::vector<Puff> puffs;
    std::vector<Stroke> strokes;
    std::vector<std::pair<QRectF, QColor>> ellipses;
    std::vector<QRectF> clips;
    bool nonFinite = false;
    bool unbalanced = false;
    int depth = 0;

private:
    struct State {
        AmbienceBlend blend;
        QPointF offset;
        double turn;
    };
    AmbienceBlend blend = AmbienceBlend::normal;
    QPointF offset;
    double turn = 0;
    std::vector<State> stack;
};

} // namespace velmora::testing
