#pragma once

#include <QString>

namespace velmora {

// User-perceived characters: an emoji family, a flag, a skin-toned emoji or an accented letter counts as one.
qsizetype graphemeCount(const QString& text);
QString graphemePrefix(const QString& text, qsizetype count);

// The canonical 36-character UUID form 8-4-4-4-12 of hexadecimal digits, either letter case, nothing else.
bool isUuidText(const QString& text);

} // namespace velmora
