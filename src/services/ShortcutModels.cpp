#include "services/ShortcutModels.hpp"

namespace velmora {

const QList<ShortcutKey>& allShortcutKeys()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid. A key left out here would still have a raw value, but shortcutKeyFromRaw would not
    // recognise it.
    static const QList<ShortcutKey> keys{ShortcutKey::d, ShortcutKey::s, ShortcutKey::b,
                                         ShortcutKey::l, ShortcutKey::k, ShortcutKey::space};
    return keys;
}

const QList<ShortcutModifier>& allShortcutModifiers()
{
    static const QList<ShortcutModifier> modifiers{ShortcutModifier::control, ShortcutModifier::option,
                                                   ShortcutModifier::command, ShortcutModifier::shiftControl};
    return modifiers;
}

QString rawValue(ShortcutKey key)
{
    switch (key) {
    case ShortcutKey::d:
        return QStringLiteral("D");
    case ShortcutKey::s:
        return QStringLiteral("S");
    case ShortcutKey::b:
        return QStringLiteral("B");
    case ShortcutKey::l:
        return QStringLiteral("L");
    case ShortcutKey::k:
        return QStringLiteral("K");
    case ShortcutKey::space:
        return QStringLiteral("Space");
    }
    return {};
}

QString rawValue(ShortcutModifier modifier)
{
    switch (modifier) {
    case ShortcutModifier::control:
        return QStringLiteral("Control");
    case ShortcutModifier::option:
        return QStringLiteral("Option");
    case ShortcutModifier::command:
        return QStringLiteral("Command");
    case ShortcutModifier::shiftControl:
        return QStringLiteral("Shift + Control");
    }
    return {};
}

std::optional<ShortcutKey> shortcutKeyFromRaw(const QString& raw)
{
    for (ShortcutKey k : allShortcutKeys())
        if (rawValue(k) == raw)
            return k;
    return std::nullopt;
}

std::optional<ShortcutModifier> shortcutModifierFromRaw(const QString& raw)
{
    for (ShortcutModifier m : allShortcutModifiers())
        if (rawValue(m) == raw)
            return m;
    return std::nullopt;
}

QString displayName(ShortcutModifier modifier)
{
    // The words of the key rows and the tray, without the key: "Shift+Ctrl".
    return glyph(modifier).chopped(1);
}

QString glyph(ShortcutModifier modifier)
{
    switch (modifier) {
    case ShortcutModifier::control:
        return QStringLiteral("Ctrl+");
    case ShortcutModifier::option:
        return QStringLiteral("Alt+");
    case ShortcutModifier::command:
        return QStringLiteral("Super+");
    case ShortcutModifier::shiftControl:
        return QStringLiteral("Shift+Ctrl+");
    }
    return {};
}

QString keyLabel(ShortcutKey key, ShortcutModifier modifier)
{
    return glyph(modifier) + rawValue(key);
}

} // namespace velmora
