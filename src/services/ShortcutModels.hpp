#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace velmora {

// The key of a global hot key. Raw values are what the defaults store holds.
enum class ShortcutKey { d, s, b, l, k, space };

// The modifiers both hot keys share.
enum class ShortcutModifier { control, option, command, shiftControl };

const QList<ShortcutKey>& allShortcutKeys();
const QList<ShortcutModifier>& allShortcutModifiers();

QString rawValue(ShortcutKey key);
QString rawValue(ShortcutModifier modifier);
// Exact, case-sensitive match of a raw value; nothing otherwise.
std::optional<ShortcutKey> shortcutKeyFromRaw(const QString& raw);
std::optional<ShortcutModifier> shortcutModifierFromRaw(const QString& raw);

// How the settings show a modifier, in the words of its key rows (Linux key names: Option is Alt, Command is
// Super): "Ctrl", "Alt", "Super", "Shift+Ctrl".
QString displayName(ShortcutModifier modifier);
// The prefix written before a key, e.g. "Shift+Ctrl+".
QString glyph(ShortcutModifier modifier);
// A key choice as shown: the modifier's glyph followed by the key's raw value, e.g. "Shift+Ctrl+D".
QString keyLabel(ShortcutKey key, ShortcutModifier modifier);

} // namespace velmora
