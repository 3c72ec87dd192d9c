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

    std::optional<QRect> charmArea() const override { return area; }

    qint64 ritualAtMs = -1;    // since the overlay was made
    std::optional<QRect> area; // where the stand-in charm hangs

private:
    AppModel& model_;
    QStringList& calls_;
    QElapsedTimer clock_;
};

} // namespace velmora::test

#include "app/AppDelegate.hpp"
#include "support/TestAppModel.hpp"

#include <memory>

namespace velmora::test {

// A delegate over the test store whose overlay records into `calls`, launched as far as the end of launching,
// with nothing started that reaches the network.
inline std::unique_ptr<AppDelegate> makeRecordingDelegate(TestAppModel& env, QStringList& calls,
                                                          RecordingOverlay** recording = nullptr,
                                                          bool trayAvailable = true)
{
    AppDelegate::Setup setup;
    setup.makeOverlay = [&env, &calls, recording](AppModel&) {
        auto overlay = std::make_unique<RecordingOverlay>(env.model(), calls);
        if (recording)
            *recording = overlay.get();
        return overlay;
    };
    setup.startServices = false;
    // A desktop with a tray unless a test says otherwise.
    setup.trayAvailable = [trayAvailable] { return trayAvailable; };
    return std::make_unique<AppDelegate>(env.model(), env.bus(), setup);
}

} // namespace velmora::test
