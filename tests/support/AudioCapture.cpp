#include "support/AudioCapture.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velmora::test {

namespace {
QTemporaryDir* folder = nullptr;
QString wavePath;
} // namespace

float CapturedSound::peak() const
{
    float p = 0.0f;
    for (float v : left)
        p = std::max(p, std::abs(v));
    return p;
}

double CapturedSound::soundingSpan(float threshold) const
{
    const auto loud = [threshold](float v) { return std::abs(v) > threshold; };
    const auto first = std::find_if(left.begin(), left.end(), loud);
    if (first == left.end())
        return 0.0;
    const auto last = std::find_if(left.rbegin(), left.rend(), loud);
    // last.base() is one past the last loud sample, so both ends count: loud samples at indexes 2
    // and 5 give 4 frames, quiet ones between them included.
    const auto frames = std::distance(first, last.base());
    return static_cast<double>(frames) / sampleRate;
}

double CapturedSound::trailingSilence(float threshold) const
{
    const auto last =
        std::find_if(left.rbegin(), left.rend(), [threshold](float v) { return std::abs(v) > threshold; });
    return static_cast<double>(std::distance(left.rbegin(), last)) / sampleRate;
}

void AudioCapture::configureProcess()
{
    if (folder)
        return;
    folder = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/velmora-audio-XXXXXX"));
    if (!folder->isValid())
        return;
    wavePath = folder->filePath(QStringLiteral("out.wav"));
    const QString conf = folder->filePath(QStringLiteral("alsoft.conf"));
    QFile file(conf);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write("[general]\ndrivers=wave\nhrtf=false\noutput-limiter=false\n[wave]\nfile=");
    file.write(QFile::encodeName(wavePath));
    file.write("\n");
    file.close();
    setenv("ALSOFT_CONF", QFile::encodeName(conf).constData(), 1);
    // The folder hangs on a plain pointer, so nothing else would free it; deleting the
    // QTemporaryDir also removes its files.
    std::atexit([] {
        delete folder;
        folder = nullptr;
    });
}

QString AudioCapture::waveFile()
{
    return wavePath;
}

AudioCapture::AudioCapture() : engine_(std::make_shared<AudioEngine>())
{
    // Open now, so the file holds this capture from its start even when nothing plays.
    QFile::remove(wavePath);
    engine_->ensureOpen();
}

void AudioCapture::wait(double seconds)
{
    QElapsedTimer timer;
    timer.start();
    const auto ms = static_cast<qint64>(seconds * 1000.0);
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
}

CapturedSound AudioCapture::finish()
{
    CapturedSound sound;
    // Must come before sf_open, since a file still being written could be read cut short.
    engine_.reset();
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(wavePath).constData(), SFM_READ, &info);
    if (!file)
        return sound;
    std::vector<float> all(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const sf_count_t frames = sf_readf_float(file, all.data(), info.frames);
    sf_close(file);
    sound.sampleRate = info.samplerate;
    // Samples are interleaved, so in stereo the left sample of frame 3 is all[6]. The loop stops
    // at the frames really read, so a short read adds no zeros.
    for (sf_count_t i = 0; i < frames; ++i)
        sound.left.push_back(all[static_cast<std::size_t>(i * info.channels)]);
    return sound;
}

} // namespace velmora::test
