#pragma once

#include <QString>
#include <qnamespace.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace velmora {

// A key combination for the whole desktop: a key position as on a US keyboard, named by the key it carries
// there (Qt::Key_D, Qt::Key_Space), held with exactly these modifiers (Meta is the Super key).
struct HotKey {
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers;
    friend bool operator==(const HotKey&, const HotKey&) = default;
};

// Takes key combinations from the whole desktop for this application and reports their presses. Main thread.
class HotKeyGrabber {
public:
    // Whether a grab took, and if not why (another program holds the combination, the desktop gives none).
    struct Outcome {
        bool ok = false;
        QString reason;
    };

    virtual ~HotKeyGrabber() = default;

    // Takes `hotKey` under the identifier `id`, in place of what `id` held before.
    virtual Outcome grab(uint32_t id, const HotKey& hotKey) = 0;
    // Gives back what `id` holds, if anything.
    virtual void ungrab(uint32_t id) = 0;

    // Called with the identifier on each press of a taken combination; a held key's repeats are no presses.
    void setPressedHandler(std::function<void(uint32_t id)> handler) { pressed_ = std::move(handler); }

protected:
    void pressed(uint32_t id) const
    {
        if (pressed_)
            pressed_(id);
    }

private:
    std::function<void(uint32_t)> pressed_;
};

// Takes nothing, and says why: for a desktop that gives no way to take keys.
class NoHotKeyGrabber final : public HotKeyGrabber {
public:
    explicit NoHotKeyGrabber(QString reason) : reason_(std::move(reason)) {}
    Outcome grab(uint32_t, const HotKey&) override { return {false, reason_}; }
    void ungrab(uint32_t) override {}

private:
    QString reason_;
};

// The application's own: the X server's key grabs when it runs on one, else one that takes nothing.
std::unique_ptr<HotKeyGrabber> makeDesktopHotKeyGrabber();

} // namespace velmora
