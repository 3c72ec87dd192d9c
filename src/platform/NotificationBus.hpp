#pragma once

#include <QObject>
#include <QString>

namespace velmora {

enum class Notification {
    toggleCharmVisibility,
    performCharmRitual,
    selectedCharmDidChange,
    studioDidChange,
    windowLevelPreferenceDidChange,
    anchorPlacementPreferenceDidChange,
    shortcutPreferenceDidChange,
    charmArtDidArrive,
};

QString notificationName(Notification n);

// The process-wide notification centre: one signal per notification, plus `posted` for every one.
// Observers connect with a context object (standing in for a weak owner) and, where the work must run after
// the poster returns, with a queued connection.
class NotificationBus : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static NotificationBus& shared();

    void post(Notification n);

signals:
    void posted(velmora::Notification n);
    void toggleCharmVisibility();
    void performCharmRitual();
    void selectedCharmDidChange();
    void studioDidChange();
    void windowLevelPreferenceDidChange();
    void anchorPlacementPreferenceDidChange();
    void shortcutPreferenceDidChange();
    void charmArtDidArrive();
};

} // namespace velmora
