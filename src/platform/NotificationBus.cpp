#include "platform/NotificationBus.hpp"

namespace velmora {

QString notificationName(Notification n)
{
    switch (n) {
    case Notification::toggleCharmVisibility:
        return QStringLiteral("toggleCharmVisibility");
    case Notification::performCharmRitual:
        return QStringLiteral("performCharmRitual");
    case Notification::selectedCharmDidChange:
        return QStringLiteral("selectedCharmDidChange");
    case Notification::studioDidChange:
        return QStringLiteral("studioDidChange");
    case Notification::windowLevelPreferenceDidChange:
        return QStringLiteral("windowLevelPreferenceDidChange");
    case Notification::anchorPlacementPreferenceDidChange:
        return QStringLiteral("anchorPlacementPreferenceDidChange");
    case Notification::shortcutPreferenceDidChange:
        return QStringLiteral("shortcutPreferenceDidChange");
    case Notification::charmArtDidArrive:
        return QStringLiteral("charmArtDidArrive");
    }
    return {};
}

NotificationBus& NotificationBus::shared()
{
    // Created on first use and never deleted, so objects torn down during program exit can still
    // reach it.
    static NotificationBus* bus = new NotificationBus;
    return *bus;
}

void NotificationBus::post(Notification n)
{
    switch (n) {
    case Notification::toggleCharmVisibility:
        emit toggleCharmVisibility();
        break;
    case Notification::performCharmRitual:
        emit performCharmRitual();
        break;
    case Notification::selectedCharmDidChange:
        emit selectedCharmDidChange();
        break;
    case Notification::studioDidChange:
        emit studioDidChange();
        break;
    case Notification::windowLevelPreferenceDidChange:
        emit windowLevelPreferenceDidChange();
        break;
    case Notification::anchorPlacementPreferenceDidChange:
        emit anchorPlacementPreferenceDidChange();
        break;
    case Notification::shortcutPreferenceDidChange:
        emit shortcutPreferenceDidChange();
        break;
    case Notification::charmArtDidArrive:
        emit charmArtDidArrive();
        break;
    }
    emit posted(n);
}

} // namespace velmora
