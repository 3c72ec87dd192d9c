#include "platform/DesktopAppearance.hpp"

#include "platform/EnvironmentFlag.hpp"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QEvent>
#include <QGuiApplication>

#include <cmath>

namespace velmora {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString kColorSchemeKey = QStringLiteral("color-scheme");
const QString kGnomeGroup = QStringLiteral("org.gnome.desktop.interface");
const QString kGnomeAnimationsKey = QStringLiteral("enable-animations");
const QString kKdeGroup = QStringLiteral("org.kde.kdeglobals.KDE");
const QString kKdeAnimationKey = QStringLiteral("AnimationDurationFactor");

// A short wait: without an answer the palette decides, which is a good enough guess.
constexpr int replyTimeoutMs = 250;

// A value that is not wrapped comes back unchanged, so unwrapping twice does no harm:
// readPortalSetting() does it and the functions that interpret the value do it again. The count
// bounds the loop.
QVariant unwrap(QVariant value)
{
    // Read answers a variant inside a variant; a few portals add one more level.
    for (int i = 0; i < 4 && value.typeId() == qMetaTypeId<QDBusVariant>(); ++i)
        value = value.value<QDBusVariant>().variant();
    return value;
}

// Without either variable there is no usual place to find the session bus, and shared() then does
// not try to connect.
bool sessionBusConfigured()
{
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR");
}

} // namespace

std::optional<QVariant> readPortalSetting(const QDBusConnection& bus, const QString& group, const QString& key)
{
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("Read"));
    call << group << key;
    const QDBusMessage reply = bus.call(call, QDBus::Block, replyTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return unwrap(reply.arguments().constFirst());
}

std::optional<ColorScheme> colorSchemeFromPortalValue(const QVariant& value)
{
    const QVariant v = unwrap(value);
    bool ok = false;
    const uint scheme = v.toUInt(&ok);
    // toUInt() also converts texts and bools, so the type is tested as well: the text "1" is
    // refused, the integer 1 means dark.
    if (!ok || (v.typeId() != QMetaType::UInt && v.typeId() != QMetaType::Int))
        return std::nullopt;
    if (scheme == 1)
        return ColorScheme::dark;
    if (scheme == 2)
        return ColorScheme::light;
    return std::nullopt;
}

ColorScheme colorSchemeFromPalette(const QPalette& palette)
{
    // A window colour of #202020 has a lightness of about 0.13 and counts as dark; #808080 has
    // about 0.502 and counts as light.
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5 ? ColorScheme::dark
                                                                                : ColorScheme::light;
}

std::optional<ColorScheme> colorSchemeOverride()
{
    const QByteArray value = qgetenv("VELMORA_COLOR_SCHEME").trimmed().toLower();
    if (value == "dark")
        return ColorScheme::dark;
    if (value == "light")
        return ColorScheme::light;
    return std::nullopt;
}

std::optional<bool> reduceMotionOverride()
{
    return environmentFlag("VELMORA_REDUCE_MOTION");
}

std::optional<bool> reduceMotionFromPortal(const QString& group, const QString& key, const QVariant& value)
{
    const QVariant v = unwrap(value);
    // The setting says whether animations are on, the result whether to reduce them, hence the
    // negation.
    if (group == kGnomeGroup && key == kGnomeAnimationsKey && v.typeId() == QMetaType::Bool)
        return !v.toBool();
    if (group == kKdeGroup && key == kKdeAnimationKey) {
        bool ok = false;
        const double factor = v.toDouble(&ok);
        if (ok && std::isfinite(factor))
            return factor <= 0.0;
    }
    return std::nullopt;
}

DesktopAppearance::DesktopAppearance(const QDBusConnection& bus, QObject* parent) : QObject(parent)
{
    if (bus.isConnected()) {
        if (const auto v = readPortalSetting(bus, kAppearanceGroup, kColorSchemeKey))
            portalScheme_ = colorSchemeFromPortalValue(*v);
        if (const auto v = readPortalSetting(bus, kGnomeGroup, kGnomeAnimationsKey))
            portalReduceMotion_ = reduceMotionFromPortal(kGnomeGroup, kGnomeAnimationsKey, *v);
        // KDE's key is asked only when GNOME's gave no usable answer, so GNOME's wins at start if
        // both exist.
        if (!portalReduceMotion_) {
            if (const auto v = readPortalSetting(bus, kKdeGroup, kKdeAnimationKey))
                portalReduceMotion_ = reduceMotionFromPortal(kKdeGroup, kKdeAnimationKey, *v);
        }
        // connect() is not const, so it is called on a copy, which refers to the same connection.
        // The types in the slot's signature must match the signal's arguments for the call to be
        // delivered.
        QDBusConnection(bus).connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"),
                                     this, SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    }
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    // Records the starting scheme without a signal; listeners read colorScheme() once and then
    // follow the changes.
    announced_ = resolve();
}

DesktopAppearance& DesktopAppearance::shared()
{
    static DesktopAppearance* instance = [] {
        const QDBusConnection bus =
            sessionBusConfigured() ? QDBusConnection::sessionBus() : QDBusConnection(QStringLiteral("velmora-no-bus"));
        return new DesktopAppearance(bus, QCoreApplication::instance());
    }();
    return *instance;
}

ColorScheme DesktopAppearance::resolve() const
{
    if (const auto forced = colorSchemeOverride())
        return *forced;
    if (portalScheme_)
        return *portalScheme_;
    // A palette needs a GUI application; under a plain QCoreApplication, or with none, the scheme
    // falls to light.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return colorSchemeFromPalette(QGuiApplication::palette());
    return ColorScheme::light;
}

ColorScheme DesktopAppearance::colorScheme() const
{
    return resolve();
}

bool DesktopAppearance::reduceMotion() const
{
    if (const auto forced = reduceMotionOverride())
        return *forced;
    return portalReduceMotion_.value_or(false);
}

void DesktopAppearance::refresh()
{
    const ColorScheme now = resolve();
    if (now == announced_)
        return;
    // Stored before the signal, so a slot that calls refresh() again finds nothing new and does
    // not cause a second announcement.
    announced_ = now;
    emit colorSchemeChanged(now);
}

bool DesktopAppearance::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application object sees the events of other objects too, so the receiver is
    // tested. The event is only observed and goes on to its usual handling.
    if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance())
        refresh();
    return QObject::eventFilter(watched, event);
}

void DesktopAppearance::portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group == kAppearanceGroup && key == kColorSchemeKey) {
        // Assigned even when the value gives nothing: a switch to "no preference" clears the
        // earlier choice and lets the palette decide again.
        portalScheme_ = colorSchemeFromPortalValue(value.variant());
        refresh();
    } else if (const auto reduce = reduceMotionFromPortal(group, key, value.variant())) {
        // Settings of other groups, or values that cannot be read, give nothing above and leave
        // the last answer standing.
        portalReduceMotion_ = reduce;
    }
}

bool reduceMotion()
{
    // Tested before shared(), so an override answers without creating the shared object or waiting
    // for the portal.
    if (const auto forced = reduceMotionOverride())
        return *forced;
    return DesktopAppearance::shared().reduceMotion();
}

} // namespace velmora
