#pragma once

#include <QIcon>
#include <QString>

namespace velmora::AppIcon {

// The icon theme folder that comes with the running binary, <exe>/../share/icons/hicolor: in an app folder, a
// build tree or an installed prefix.
QString themeFolder();

// The app's icon: every "velmora" image of `themeFolder` (its sizes and the scalable one), else the desktop
// theme's "velmora".
QIcon icon(const QString& themeFolder);

// Copies the "velmora" images of `themeFolder` into <dataHome>/icons/hicolor, where notification servers and
// desktops look for the icons of an app run from its own folder; an image already there with the same bytes
// is left alone. False when one could not be written.
bool installIcons(const QString& themeFolder, const QString& dataHome);

} // namespace velmora::AppIcon
