#pragma once

namespace velmora {

// Whether the user asked the desktop for less motion: VELMORA_REDUCE_MOTION=1 or 0 decides when set;
// otherwise the desktop's animation setting through the settings portal (GNOME's enable-animations, KDE's
// animation speed of 0), read once per process; false without a session bus or an answer.
bool reduceMotionEnabled();

} // namespace velmora
