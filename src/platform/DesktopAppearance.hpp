#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QVariant>

#include <optional>

namespace velmora {

enum class ColorScheme { light, dark };

// One setting of the XDG desktop portal (org.freedesktop.portal.Settings.Read), unwrapped from its variants;
// nothing without a bus, a portal or an answer within a short wait.
std::optional<QVariant> readPortalSetting(const QDBusConnection& bus, const QString& group, const QString& key);

// The portal's "color-scheme" value: 1 dark, 2 light; no preference (0) or anything else gives nothing.
std::optional<ColorScheme> colorSchemeFromPortalValue(const QVariant& value);
// Dark when the window colour is darker than mid-grey.
ColorScheme colorSchemeFromPalette(const QPalette& palette);
// VELMORA_COLOR_SCHEME=dark|light.
std::optional<ColorScheme> colorSchemeOverride();

// Reduce Motion from the desktop's animation settings: GNOME's enable-animations off, or KDE's animation
// duration factor 0. VELMORA_REDUCE_MOTION=1|0 decides first.
std::optional<bool> reduceMotionOverride();
std::optional<bool> reduceMotionFromPortal(const QString& group, const QString& key, const QVariant& value);

// The desktop's appearance as the interface follows it: read once from the portal, then kept up to date by
// the portal's SettingChanged signal and the application's palette changes. Main thread only.
class DesktopAppearance : public QObject {
    Q_OBJECT
public:
    // `bus` may be disconnected: then only the palette and the overrides count.
    explicit DesktopAppearance(const QDBusConnection& bus, QObject* parent = nullptr);
    static DesktopAppearance& shared();

    // The override, else the portal's choice, else the palette's lightness (light when nothing decides).
    ColorScheme colorScheme() const;
    bool reduceMotion() const;

    // Reads the overrides and the palette again and announces a changed scheme; tests call it after
    // changing VELMORA_COLOR_SCHEME.
    void refresh();

signals:
    void colorSchemeChanged(velmora::ColorScheme scheme);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    ColorScheme resolve() const;

    std::optional<ColorScheme> portalScheme_;
    std::optional<bool> portalReduceMotion_;
    ColorScheme announced_ = ColorScheme::light;
};

// Reduce Motion as the interface reads it (the override, else the shared appearance's desktop setting).
bool reduceMotion();

} // namespace velmora
