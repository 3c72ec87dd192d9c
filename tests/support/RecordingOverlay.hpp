#pragma once

#include "app/DesktopOverlay.hpp"
#include "models/AppModel.hpp"

#include <QElapsedTimer>
#include <QStringList>

namespace velmora::test {

// Stands in for the desktop charm: records each call, with the time of the ritual, and keeps the stored
// visibility as the real overlay does.
class RecordingOverlay final : public CharmOverlay {
public:
    RecordingOverlay(AppModel& model, QStringList& calls) : model_(model), calls_(calls) { clock_.start(); }
    void show(bool dropIn) override
    {
        calls_ << (dropIn ? QStringLiteral("show(dropIn)") : QStringLiteral("show"));
        model_.setCharmVisible(true);
    }
    void hide() override
    {
        calls_ << QStringLiteral("hide");
        model_.setCharmVisible(false);
    }
    void performRitual() override
    {
        calls_ << QStringLiteral("ritual");
        ritualAtMs = clock_.elapsed();
    }

    qint64 ritualAtMs = -1; // since the overlay was made

private:
    AppModel& model_;
    QStringList& calls_;
    QElapsedTimer clock_;
};

} // namespace velmora::test
