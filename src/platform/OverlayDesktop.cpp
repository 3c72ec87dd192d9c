#include "platform/OverlayDesktop.hpp"

#include <QWidget>

namespace velmora {

void OverlayDesktop::preparePanel(QWidget* panel)
{
    prepareOverlayPanel(panel);
}

void prepareOverlayPanel(QWidget* widget)
{
    // Override-redirect on X: no window manager frames, moves, constrains or lists it, so it is on every
    // workspace and off every taskbar, pager and window switcher by nature, and its empty input shape is not
    // undone by a frame around it. Its stacking is the window stack's.
    widget->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint
                           | Qt::NoDropShadowWindowHint | Qt::WindowDoesNotAcceptFocus);
    widget->setAttribute(Qt::WA_TranslucentBackground);
    widget->setAttribute(Qt::WA_ShowWithoutActivating);
    widget->setAttribute(Qt::WA_X11DoNotAcceptFocus);
}

} // namespace velmora
