#include "overlay/OverlayCanvas.hpp"

#include "fx/CharmAmbience.hpp"
#include "fx/CharmEffects.hpp"
#include "fx/FxShow.hpp"
#include "overlay/CharmCanvasView.hpp"

#include <QPointer>

namespace velmora {

namespace {

class CanvasViewOverlay final : public OverlayCanvas {
public:
    explicit CanvasViewOverlay(CharmCanvasView::Sources sources)
        : view_(new CharmCanvasView(nullptr, std::move(sources)))
    {
    }
    ~CanvasViewOverlay() override { delete view_.data(); }

    QWidget* widget() override { return view_; }
    CharmPhysics& physics() override { return view_->physics; }
    bool touches(QPointF p, double margin) const override { return view_->touches(p, margin); }
    const CharmDefinition& charm() const override { return view_->charm(); }
    void setCharm(const CharmDefinition& charm) override { view_->setCharm(charm); }
    void setLook(const StudioSettings& studio, const std::optional<QImage>& photo, qint64 colorCycle,
                 qint64 darumaEyes, const QString& customEmoji) override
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

private:
    // The overlay re-parents the widget into its panel; the panel may delete it first at teardown.
    QPointer<CharmCanvasView> view_;
};

} // namespace

std::unique_ptr<OverlayCanvas> makeOverlayCanvas(CharmCatalog& catalog)
{
    return std::make_unique<CanvasViewOverlay>(CharmCanvasView::Sources::from(catalog));
}

std::unique_ptr<OverlayCanvas> makeOverlayCanvas(CharmCatalog& catalog, std::shared_ptr<AudioEngine> audio)
{
    CharmCanvasView::Sources sources = CharmCanvasView::Sources::from(catalog);
    sources.audio = std::move(audio);
    return std::make_unique<CanvasViewOverlay>(std::move(sources));
}

} // namespace velmora
