#pragma once

#include <QDBusConnection>

namespace velmora {

// Whether a screen reader is running: VELMORA_SCREEN_READER=1 or 0 decides when set; otherwise the
// accessibility bus's ScreenReaderEnabled property on the session bus; false without a bus or an answer.
bool screenReaderEnabled();
// The same, asking the given bus instead of the session bus (the environment still decides first).
bool screenReaderEnabled(const QDBusConnection& bus);

} // namespace velmora
