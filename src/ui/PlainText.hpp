#pragma once

#include <QString>

namespace velmora {

// Catalog texts are shown as plain text everywhere. Labels take Qt::PlainText; these cover the two places
// where Qt would read a text as something else.

// A tool tip that shows `text` literally: Qt renders tips that look like markup as rich text.
QString plainToolTip(const QString& text);
// A button text whose "&" shows as "&" instead of marking a shortcut letter.
QString escapeMnemonic(const QString& text);

} // namespace velmora
