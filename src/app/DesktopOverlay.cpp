#include "app/DesktopOverlay.hpp"

#include "app/AppServices.hpp"
#include "overlay/OverlayCanvas.hpp"
#include "overlay/OverlayController.hpp"

namespace velmora {

namespace {

class DesktopOverlay final : public CharmOverlay {
public:
    explicit DesktopOverlay(AppModel& model) : controller_(model, AppServices::application().overlaySetup()) {}
    void show(bool dropIn) override { controller_.show(dropIn); }
    void hide() override { controller_.hide(); }
    void performRitual() override { controller_.performRitual(); }
    std::optional<QRect> charmArea() const override { return controller_.charmArea(); }

private:
    OverlayController controller_;
};

} // namespace

std::unique_ptr<CharmOverlay> makeDesktopOverlay(AppModel& model)
{
    return std::make_unique<DesktopOverlay>(model);
}

} // namespace velmora
