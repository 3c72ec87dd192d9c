#pragma once

#include <QSet>
#include <QTimer>

namespace velmora {

class DownloadingArt;

// One frame clock for every swaying placeholder it is handed to, running only while one of them is on screen;
// it repaints only those with something visible, so a strip or grid of any length costs one timer. Whoever
// makes the views owns it. Main thread only.
class SwayClock {
public:
    SwayClock();
    SwayClock(const SwayClock&) = delete;
    SwayClock& operator=(const SwayClock&) = delete;

    void add(DownloadingArt* art);
    void remove(DownloadingArt* art);
    // How many placeholders it drives now, and whether it runs.
    int count() const { return int(members_.size()); }
    bool running() const { return timer_.isActive(); }

private:
    QSet<DownloadingArt*> members_;
    QTimer timer_;
};

} // namespace velmora
