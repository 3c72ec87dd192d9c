#pragma once

#include "fx/FxSounds.hpp"

#include <QHash>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace velmora::test {

// A stand-in for the catalog's sounds: named tone files in a temporary folder, a sound switch, and a log of
// every name looked up, in order.
class SoundLibrary {
public:
    SoundLibrary();

    // Writes a mono 44.1 kHz sine tone of `seconds` at `amplitude` (0...1) and answers it for `name`.
    void addTone(const QString& name, double seconds, double amplitude = 0.8, double hertz = 440);
    // Answers `name` with a file that is not a sound.
    void addBroken(const QString& name);

    bool soundEnabled = true;
    QStringList lookups;

    // Services over this library that play on `engine`; the library must outlive them.
    FxSounds::Services services(std::shared_ptr<AudioEngine> engine);

private:
    QTemporaryDir folder_;
    QHash<QString, QString> files_;
};

} // namespace velmora::test
