#pragma once

#include "services/CharmDefinition.hpp"
#include "services/ShortcutModels.hpp"
#include "services/StudioSettings.hpp"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace velmora {

class AlertPresenter;
class CharmCatalog;
class DefaultsStore;
class LoginItem;
class NotificationBus;

// The one store of the user's settings. Every property is loaded and checked once, written back the moment
// it is assigned, and announced: each `...Changed` signal carries the new value and is sent before the value
// takes effect, so a correction is announced twice (the assigned value, then the corrected one).
class AppModel : public QObject {
    Q_OBJECT
public:
    AppModel(DefaultsStore& defaults, CharmCatalog& catalog, LoginItem& loginItem, AlertPresenter& alerts,
             NotificationBus& bus, QObject* parent = nullptr);

    static AppModel& shared();

    const StudioSettings& studio() const { return studio_; }
    const QList<CharmPreset>& presets() const { return presets_; }
    const std::optional<CharmPreset>& undoPreset() const { return undoPreset_; }
    qint64 darumaEyes() const { return darumaEyes_; }
    qint64 colorCycle() const { return colorCycle_; }
    bool soundEnabled() const { return soundEnabled_; }
    const CharmID& selectedCharm() const { return selectedCharm_; }
    const QString& emoji() const { return emoji_; }
    bool charmVisible() const { return charmVisible_; }
    bool behindWindows() const { return behindWindows_; }
    bool anchorBesideClock() const { return anchorBesideClock_; }
    // Where the cord hangs along the top edge, as a fraction of the screen's width, kept in this range.
    static constexpr double minAnchorFraction = 0.08;
    static constexpr double maxAnchorFraction = 0.92;
    double anchorFraction() const { return anchorFraction_; }
    bool launchAtLogin() const { return launchAtLogin_; }
    ShortcutKey toggleShortcutKey() const { return toggleShortcutKey_; }
    ShortcutKey ritualShortcutKey() const { return ritualShortcutKey_; }
    ShortcutModifier shortcutModifier() const { return shortcutModifier_; }
    DefaultsStore& defaults() const { return defaults_; }
    CharmCatalog& catalog() const { return catalog_; }
    NotificationBus& bus() const { return bus_; }

    void setStudio(const StudioSettings& value);
    void setPresets(const QList<CharmPreset>& value);
    void setUndoPreset(const std::optional<CharmPreset>& value);
    void setDarumaEyes(qint64 value);
    void setColorCycle(qint64 value);
    void setSoundEnabled(bool value);
    void setSelectedCharm(const CharmID& value);
    void setEmoji(const QString& value);
    void setCharmVisible(bool value);
    void setBehindWindows(bool value);
    void setAnchorBesideClock(bool value);
    void setAnchorFraction(double value);
    void setLaunchAtLogin(bool wanted); // registers the login item, then mirrors what it reports
    void setToggleShortcutKey(ShortcutKey value);
    void setRitualShortcutKey(ShortcutKey value);
    void setShortcutModifier(ShortcutModifier value);

    CharmPreset snapshot(const QString& name) const;
    void editStudio(const std::function<void(StudioSettings&)>& change);
    void apply(const CharmPreset& preset);
    void undoStudio();
    void savePreset(const QString& name);
    void storeManualAnchor(double fraction);

    QList<CordStyle> cordStyles() const;

    // The photo ids the studio, the saved looks and the undo look hold (upper case).
    QSet<QString> referencedPhotos() const;
    // Called with a photo id that nothing refers to any more, once the operation that let it go is over;
    // defaults to deleting the photo's file.
    void setPhotoDiscarder(std::function<void(const QString&)> discard);

signals:
    void studioChanged(const velmora::StudioSettings& value);
    void presetsChanged(const QList<velmora::CharmPreset>& value);
    void undoPresetChanged();
    void darumaEyesChanged(qint64 value);
    void colorCycleChanged(qint64 value);
    void soundEnabledChanged(bool value);
    void selectedCharmChanged(const velmora::CharmID& value);
    void emojiChanged(const QString& value);
    void charmVisibleChanged(bool value);
    void behindWindowsChanged(bool value);
    void anchorBesideClockChanged(bool value);
    void anchorFractionChanged(double value);
    void launchAtLoginChanged(bool value);
    void toggleShortcutKeyChanged(velmora::ShortcutKey value);
    void ritualShortcutKeyChanged(velmora::ShortcutKey value);
    void shortcutModifierChanged(velmora::ShortcutModifier value);

private:
    void load();
    void persistShortcuts();
    void mirrorLaunchAtLogin(bool value);
    void notePhoto(const std::optional<QString>& id);
    void discardReleasedPhotos();

    DefaultsStore& defaults_;
    CharmCatalog& catalog_;
    LoginItem& loginItem_;
    AlertPresenter& alerts_;
    NotificationBus& bus_;

    StudioSettings studio_;
    QList<CharmPreset> presets_;
    std::optional<CharmPreset> undoPreset_;
    qint64 darumaEyes_ = 0;
    qint64 colorCycle_ = 0;
    bool soundEnabled_ = true;
    CharmID selectedCharm_{QStringLiteral("nazar")};
    QString emoji_;
    bool charmVisible_ = true;
    bool behindWindows_ = false;
    bool anchorBesideClock_ = true;
    double anchorFraction_ = 0.72;
    bool launchAtLogin_ = false;
    ShortcutKey toggleShortcutKey_ = ShortcutKey::d;
    ShortcutKey ritualShortcutKey_ = ShortcutKey::s;
    ShortcutModifier shortcutModifier_ = ShortcutModifier::shiftControl;
    std::function<void(const QString&)> discardPhoto_;
    QSet<QString> releasedPhotos_;
};

} // namespace velmora
