#include "ui/SwayClock.hpp"

#include "ui/DownloadingArt.hpp"

namespace velmora {

SwayClock::SwayClock()
{
    timer_.setInterval(16);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        for (DownloadingArt* art : std::as_const(members_))
            if (!art->visibleRegion().isEmpty())
                art->update();
    });
}

void SwayClock::add(DownloadingArt* art)
{
    members_.insert(art);
    if (!timer_.isActive())
        timer_.start();
}

void SwayClock::remove(DownloadingArt* art)
{
    members_.remove(art);
    if (members_.isEmpty())
        timer_.stop();
}

} // namespace velmora
