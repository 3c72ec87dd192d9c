#pragma once

#include "fx/CharmEffects.hpp"
#include "overlay/CharmCanvasView.hpp"

namespace velmora {

// What the effects of a canvas read and kick on it (its art points, size, angle and visible area; impulses to
// its physics), through closures that hold the canvas without owning it: the canvas owns its effects and
// outlives them, and a closure called after the canvas is gone does nothing.
CharmEffects::Hosts canvasEffectHosts(CharmCanvasView& canvas);

// The sound setting, the sound files and the output the canvas's sources name.
FxSounds::Services canvasEffectSounds(const CharmCanvasView::Sources& sources);

} // namespace velmora
