#pragma once

#include "overlay/OverlayCanvas.hpp"

#include <QWidget>

namespace velmora {

class CharmCatalog;

// A canvas that draws the cord as a line and the charm's art (or a disc while the art is missing), with no
// effects. The overlay uses it until the full charm canvas takes its place.
class PlainCharmCanvas final : public QWidget, public OverlayCanvas {
public:
    explicit PlainCharmCanvas(CharmCatalog& catalog, QWidget* parent = nullptr);

    QWidget* widget() override { return this; }
    CharmPhysics& physics() override { return physics_; }
    bool touches(QPointF p, double margin) const override;
    const CharmDefinition& charm() const override { return charm_; }
    void setCharm(const CharmDefinition& charm) override;
    void setLook(const StudioSettings& studio, const std::optional<QImage>& photo, qint64 colorCycle,
                 qint64 darumaEyes, const QString& customEmoji) override;
    void setColorCycle(qint64 value) override;
    void setDarumaEyes(qint64 value) override { darumaEyes_ = value; }
    bool waitingForArt() const override { return waitingForArt_; }
    std::pair<bool, bool> effectsRitual() override { return {false, false}; }
    void stepEffects(double, bool) override {}
    void resetEffectsTick() override {}
    bool showActive() const override { return false; }
    double showRoom() const override { return 0; }
    bool ambienceAnimates() const override { return false; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius() const { return 0.45 * physics_.size; }

    CharmCatalog& catalog_;
    CharmPhysics physics_;
    CharmDefinition charm_;
    qint64 colorCycle_ = 0;
    qint64 darumaEyes_ = 0;
    std::optional<QImage> art_;
    bool waitingForArt_ = false;
};

} // namespace velmora
