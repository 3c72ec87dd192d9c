#include "ui/ViewServices.hpp"

#include "models/AppModel.hpp"

namespace velmora {

LiveCharm::Setup ViewServices::liveCharm(AppModel& model) const
{
    CharmCanvasView::Sources sources = CharmCanvasView::Sources::from(model.catalog());
    sources.soundEnabled = [&model] { return model.soundEnabled(); };
    sources.audio = audio;
    LiveCharm::Setup setup;
    setup.playRitualSound = playRitualSound;
    setup.sources = std::move(sources);
    setup.appearance = &appearance;
    setup.reduceMotion = [a = &appearance] { return a->reduceMotion(); };
    return setup;
}

} // namespace velmora
