#pragma once

#include "platform/HotKeyGrabber.hpp"

#include <QKeySequence>
#include <QMap>
#include <QSet>
#include <QStringList>

namespace velmora::test {

// Stands in for the desktop's key grabs: records each call ("grab 1 Ctrl+Shift+D", "ungrab 1"), refuses the
// combinations another program holds, and presses what an identifier holds on request.
class RecordingHotKeyGrabber final : public HotKeyGrabber {
public:
    static QString text(const HotKey& hotKey)
    {
        return QKeySequence(QKeyCombination(hotKey.modifiers, hotKey.key)).toString(QKeySequence::PortableText);
    }

    Outcome grab(uint32_t id, const HotKey& hotKey) override
    {
        calls << QStringLiteral("grab %1 %2").arg(id).arg(text(hotKey));
        held.remove(id);
        if (heldElsewhere.contains(text(hotKey)))
            return {false, QStringLiteral("another program holds ") + text(hotKey)};
        held.insert(id, hotKey);
        return {true, {}};
    }

    void ungrab(uint32_t id) override
    {
        calls << QStringLiteral("ungrab %1").arg(id);
        held.remove(id);
    }

    // A press of what `id` holds, as the desktop reports it; false when it holds nothing.
    bool press(uint32_t id)
    {
        if (!held.contains(id))
            return false;
        pressed(id);
        return true;
    }

    QStringList calls;
    QMap<uint32_t, HotKey> held;
    QSet<QString> heldElsewhere; // as text(), e.g. "Ctrl+Shift+D"
};

} // namespace velmora::test
