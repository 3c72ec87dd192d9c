#include "platform/x11/X11OverlayDesktop.hpp"

#include "platform/NullOverlayDesktop.hpp"
#include "platform/x11/X11Window.hpp"
#include "platform/x11/X11WindowStack.hpp"

namespace velmora {

bool X11OverlayDesktop::shapesWindows() const
{
    return x11::isAvailable();
}

void X11OverlayDesktop::setInputRegion(QWindow* window, const QRegion& region)
{
    x11::setInputRegion(window, region);
}

void X11OverlayDesktop::resetInputRegion(QWindow* window)
{
    x11::resetInputRegion(window);
}

void X11OverlayDesktop::setBoundingRegion(QWindow* window, const QRegion& region)
{
    x11::setBoundingRegion(window, region);
}

void X11OverlayDesktop::resetBoundingRegion(QWindow* window)
{
    x11::resetBoundingRegion(window);
}

std::unique_ptr<OverlayWindowStack> X11OverlayDesktop::makeWindowStack()
{
    return std::make_unique<X11WindowStack>();
}

void X11OverlayDesktop::watchPresses(QObject* owner, std::function<void()> pressed)
{
    new X11PressWatch(owner, std::move(pressed));
}

std::unique_ptr<OverlayDesktop> makeOverlayDesktop()
{
    if (x11::isAvailable())
        return std::make_unique<X11OverlayDesktop>();
    return std::make_unique<NullOverlayDesktop>();
}

} // namespace velmora
