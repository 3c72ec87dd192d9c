#pragma once

#include <QString>

namespace velmora {

// The application's own folders. Nothing here creates a folder: writers create what they need on first write.
namespace AppFolders {

// F: $XDG_DATA_HOME/Velmora (the Application Support folder of this app).
QString applicationFolder();

// The resource bundle beside the binary: <exe>/../share/velmora/Velmora_Velmora.bundle. VELMORA_RESOURCE_BUNDLE
// overrides it (tests and uninstalled runs).
QString resourceBundle();

} // namespace AppFolders
} // namespace velmora
