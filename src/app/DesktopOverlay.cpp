#include "app/DesktopOverlay.hpp"

#include "models/AppModel.hpp"

namespace velmora {

namespace {

// Until the overlay window exists, the charm is only its stored visibility: showing and hiding change the
// setting as the overlay does, so the status icon, the hot keys and the URL commands already act on it.
class StoredVisibilityOverlay final : public CharmOverlay {
public:
    explicit StoredVisibilityOverlay(AppModel& model) : model_(model) {}
    void show(bool) override { model_.setCharmVisible(true); }
    void hide() override { model_.setCharmVisible(false); }
    void performRitual() override
    {
        if (!model_.charmVisible())
            show(true);
    }

private:
    AppModel& model_;
};

} // namespace

std::unique_ptr<CharmOverlay> makeDesktopOverlay(AppModel& model)
{
    return std::make_unique<StoredVisibilityOverlay>(model);
}

} // namespace velmora
