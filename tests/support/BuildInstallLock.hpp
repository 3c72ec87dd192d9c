#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

namespace velmora::test {

// Every install of the build folder (cmake --install, cpack, the release tool) rewrites the folder's one
// install_manifest.txt, which the uninstall test reads back: tests in any binary install one at a time.
// Null when the lock could not be had within two minutes.
inline std::unique_ptr<QLockFile> lockBuildInstalls()
{
    auto lock = std::make_unique<QLockFile>(qEnvironmentVariable("VELMORA_BUILD_DIR") + "/install-test.lock");
    // Held for as long as an install takes, which may be more than the default 30 s; a dead holder still frees it.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(120'000))
        return nullptr;
    return lock;
}

} // namespace velmora::test
