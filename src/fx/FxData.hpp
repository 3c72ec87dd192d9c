#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>

namespace velmora {

// Readers of a charm's effect description as the catalog document carries it. Every reader is lenient: a
// value of the wrong kind reads as the reader's default, never as an error. Booleans read as 1 and 0.
// An absent dictionary is passed as an empty one; both read as "nothing there".
namespace FxData {

// The thirteen colour names of effect descriptions, 0xRRGGBB.
const QHash<QString, std::uint32_t>& named();

// A JSON number or boolean as a double; nullopt for any other value.
std::optional<double> number(const QJsonValue& value);

// The number under `key`, else `fallback`.
double f(const QJsonObject& dict, const QString& key, double fallback);
// The number under `name` when it is finite, else `fallback`: what an element's inner numbers are read with.
double number(const QJsonObject& dict, const char* name, double fallback);

// The list under `key`, one value per element (a non-number element gives 0); nullopt when the value is not
// an array. An empty array gives an empty list.
std::optional<QList<double>> floats(const QJsonObject& dict, const QString& key);
QList<double> numberList(const QJsonValue& value); // the element rule of `floats`; empty for a non-array

// Rows of number lists; an element that is not an array gives an empty row; empty when not an array.
QList<QList<double>> grid(const QJsonObject& dict, const QString& key);

// A colour name or "#" and exactly six hexadecimal digits; anything else gives `fallback`.
std::uint32_t color(const QJsonValue& value, std::uint32_t fallback);

// One colour per element (unreadable elements become white); `fallback` when the value is not a non-empty array.
std::optional<QList<std::uint32_t>> colors(const QJsonObject& dict, const QString& key,
                                           std::optional<QList<std::uint32_t>> fallback);

// Adds every sound a description can name: strings under "sound" and "loop", and "engine_" + the string
// under "engine", at any depth of objects and arrays.
void sounds(const QJsonValue& value, QSet<QString>& into);

// True when the description's "v" is a number of 2 or more: written for a newer reader, so it is ignored.
// Compared as a double, so a huge or fractional version never goes through an integer conversion.
bool isTooNew(const QJsonObject& fx);

// Deep equality of two JSON values: numbers (booleans as 1 and 0) by value, strings, arrays and objects by
// content.
bool same(const QJsonValue& a, const QJsonValue& b);
bool same(const QJsonObject& a, const QJsonObject& b);

// A description's number made safe for a count, size or rate: `fallback` when not finite, else clamped.
double clamped(double value, double lo, double hi, double fallback);

} // namespace FxData
} // namespace velmora
