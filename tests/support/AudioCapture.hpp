#pragma once

#include "platform/AudioEngine.hpp"

#include <QString>

#include <memory>
#include <vector>

namespace velmora::test {

// What a test's audio engine sent to its device, read back from OpenAL Soft's wave-file output.
struct CapturedSound {
    int sampleRate = 0;
    std::vector<float> left; // the first channel; our sounds are centred, so both carry the same signal

    float peak() const;
    // Seconds from the first to the last sample whose magnitude exceeds `threshold`; 0 when none does.
    double soundingSpan(float threshold) const;
    // Seconds of silence (all samples at most `threshold`) at the end of the capture.
    double trailingSilence(float threshold) const;
    double length() const { return sampleRate > 0 ? static_cast<double>(left.size()) / sampleRate : 0.0; }
};

// Every test process writes its sound to its own wave file. The file is rewritten each time a device opens,
// so each capture uses a fresh engine and reads the file once that engine has closed its device.
class AudioCapture {
public:
    // Points OpenAL Soft at a wave-writing configuration in a private folder; call before any device opens.
    static void configureProcess();
    static QString waveFile();

    // Opens a fresh engine's device, which starts the file anew.
    AudioCapture();
    std::shared_ptr<AudioEngine> engine() const { return engine_; }
    // Lets `seconds` of real time pass while the device writes, keeping the event loop running.
    static void wait(double seconds);
    // Closes the device (the test must have released every player of this engine) and reads the file.
    CapturedSound finish();

private:
    std::shared_ptr<AudioEngine> engine_;
};

} // namespace velmora::test
