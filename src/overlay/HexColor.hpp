#pragma once

#include <QColor>
#include <QStringView>

#include <optional>

namespace velmora {

// The colour of a catalog colour text such as "#FFAA00": the first character is dropped whatever it is, the
// rest is read as a signed base-16 64-bit integer (optional sign, at least one digit, nothing else) and its
// low 24 bits give red, green and blue. Anything unreadable, or a value that does not fit, is opaque black.
QColor colorFromHex(QStringView text);

// The rest of a colour text read as a signed base-16 64-bit integer; nullopt when it is not one.
std::optional<qint64> parseHex64(QStringView digits);

// The colour blended toward white (highlighted) or black (darkened) by the fraction `level`; alpha kept.
QColor highlighted(const QColor& color, double level);
QColor darkened(const QColor& color, double level);

} // namespace velmora
