#pragma once

#include <QString>

namespace velmora {

// The app as a relocatable folder: Velmora.app/bin/velmora beside Velmora.app/share/velmora/….
namespace AppBundle {

// The folder holding the running executable as <folder>/bin/velmora, with links resolved; empty when the
// executable does not sit in a "bin" folder.
QString runningFolder();

// A folder whose name ends in ".app" (compared case-sensitively).
bool isAppFolder(const QString& folder);

// An app folder whose executable is there and that this user may replace: the folder and the one holding
// it are writable. An app installed by a package under /usr is not.
bool isReplaceable(const QString& folder);

// ~/Applications, where self-contained applications are kept.
QString applicationsFolder();

// Starts <folder>/bin/velmora once the process `pid` has ended. The folder travels as the script's $0,
// never inside its text. False when the waiting shell did not start.
bool startAfterExit(qint64 pid, const QString& folder);

// The hidden folders an install (".Velmora update-…") and a move (".Velmora move-…") work in beside the app.
inline const QString updatePrefix = QStringLiteral(".Velmora update-");
inline const QString movePrefix = QStringLiteral(".Velmora move-");

// Copies the app folder `source` to `destination`: first completely into a hidden folder beside the
// destination, then swapped in with one rename, so a failure leaves an earlier copy at `destination` as it
// was. A replaced copy goes to the trash; when it cannot, it is swapped back and the copy fails.
bool installCopy(const QString& source, const QString& destination, QString* error = nullptr);

// Removes what interrupted installs and moves left beside the app folder `folder` (".Velmora update-…",
// ".Velmora move-…" folders of this user's, last changed before `before`, seconds since the epoch): a process
// killed there never cleaned up. Newer ones may belong to an install under way; links are not followed.
void removeLeftovers(const QString& folder, qint64 before);

// When this process started, in seconds since the epoch.
qint64 processStartTime();

} // namespace AppBundle
} // namespace velmora
