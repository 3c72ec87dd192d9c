#include "overlay/OverlayCanvas.hpp"

#include "fx/CharmAmbience.hpp"
#include "fx/CharmEffects.hpp"
#include "fx/FxShow.hpp"
#include "models/AppModel.hpp"
#include "overlay/CanvasGeometry.hpp"
#include "overlay/CharmCanvasView.hpp"
#include "overlay/CharmDepth.hpp"
#include "platform/AlphaRegion.hpp"

#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

class CanvasViewOverlay final : public OverlayCanvas {
public:
    explicit CanvasViewOverlay(CharmCanvasView::Sources sources)
        : view_(new CharmCanvasView(nullptr, std::move(sources)))
    {}
    ~CanvasViewOverlay() override { delete view_.data(); }

    QWidget* widget() override { return view_; }
    CharmPhysics& physics() override { return view_->physics; }
    bool touches(QPointF p, double margin) const override { return view_->touches(p, margin); }
    QRegion touchRegion(const QRect& area, double margin) const override;
    void setSolid(bool solid, std::function<void(const QRect&, const QRegion&)> painted) override
    {
        view_->solid = solid;
        view_->solidPainted = solid ? std::move(painted) : nullptr;
        view_->update();
    }
    const CharmDefinition& charm() const override { return view_->charm(); }
    void setCharm(const CharmDefinition& charm) override { view_->setCharm(charm); }
    void setLook(const StudioSettings& studio, const std::optional<QImage>& photo, qint64 colorCycle, qint64 darumaEyes,
                 const QString& customEmoji) override
    {
        view_->studio = studio;
        view_->photoImage = photo;
        view_->colorCycle = colorCycle;
        view_->darumaEyes = darumaEyes;
        view_->customEmoji = customEmoji;
    }
    void setColorCycle(qint64 value) override { view_->colorCycle = value; }
    void setDarumaEyes(qint64 value) override { view_->darumaEyes = value; }
    bool waitingForArt() const override { return view_->waitingForArt; }

    std::pair<bool, bool> effectsRitual() override
    {
        const auto answer = view_->effects().ritual();
        return {answer.own, answer.push};
    }
    void stepEffects(double now, bool still) override { view_->effects().step(now, still); }
    void resetEffectsTick() override { view_->effects().resetTick(); }
    bool showActive() const override { return view_->effects().show().active(); }
    double showRoom() const override { return view_->effects().show().room(); }
    bool ambienceAnimates() const override { return view_->effects().ambience().animates(); }
    std::optional<QRect> ambienceDamage() override { return view_->ambienceDamage(); }
    void setVisibleArea(const QRectF& area) override { view_->visibleArea = area; }

private:
    // The overlay re-parents the widget into its panel; the panel may delete it first at teardown.
    QPointer<CharmCanvasView> view_;
};

QRegion CanvasViewOverlay::touchRegion(const QRect& area, double margin) const
{
    CharmCanvasView& view = *view_;
    const CharmPhysics& physics = view.physics;
    if (area.isEmpty() || !std::isfinite(physics.yaw) || !std::isfinite(physics.angle) || !std::isfinite(margin))
        return {};
    const auto image = view.currentImage();
    if (!image)
        return {};
    const auto mask = CharmDepth::mask(*image);
    const auto art = view.artRect(*image);
    if (!mask || !art || mask->width <= 0 || mask->height <= 0)
        return {};
    // The mask's cells that count as the charm (as the hit test counts them), drawn through the body frame
    // onto the area; the margin by copies shifted around the drawing.
    QImage cells(mask->width, mask->height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < mask->height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(cells.scanLine(y));
        const std::uint8_t* alpha = mask->alpha.data() + size_t(y) * size_t(mask->width);
        for (int x = 0; x < mask->width; ++x)
            line[x] = alpha[x] > 40 ? 0xff000000u : 0u;
    }
    QImage out(area.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    QTransform body;
    body.translate(physics.c.x, physics.c.y);
    body.rotate(CanvasGeometry::degrees(physics.angle));
    body.scale(std::max(0.2, std::abs(std::cos(physics.yaw))), 1);
    const double m = std::clamp(margin, 0.0, 64.0);
    const double d = m * std::sqrt(0.5);
    for (const QPointF shift : {QPointF(0, 0), QPointF(m, 0), QPointF(-m, 0), QPointF(0, m), QPointF(0, -m),
                                QPointF(d, d), QPointF(-d, d), QPointF(d, -d), QPointF(-d, -d)}) {
        painter.setTransform(body * QTransform::fromTranslate(shift.x() - area.x(), shift.y() - area.y()));
        painter.drawImage(*art, cells);
    }
    painter.end();
    return regionFromAlpha(out, QRect(), 128).translated(area.topLeft());
}

} // namespace

std::unique_ptr<OverlayCanvas> makeOverlayCanvas(AppModel& model, std::shared_ptr<AudioEngine> audio)
{
    CharmCanvasView::Sources sources = CharmCanvasView::Sources::from(model.catalog());
    sources.soundEnabled = [&model] { return model.soundEnabled(); };
    sources.audio = std::move(audio);
    return std::make_unique<CanvasViewOverlay>(std::move(sources));
}

} // namespace velmora
