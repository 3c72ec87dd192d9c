#include "models/AppModel.hpp"

#include "platform/AlertPresenter.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/Graphemes.hpp"
#include "platform/JsonReader.hpp"
#include "platform/LoginItem.hpp"
#include "platform/NotificationBus.hpp"
#include "services/CharmCatalog.hpp"
#include "services/PhotoStore.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace velmora {

namespace {

// These keys name the stored values. After a change to one, load() no longer finds what was saved
// under the old key and falls back to its default.
const QString kStudio = QStringLiteral("studio");
const QString kPresets = QStringLiteral("presets");
const QString kDarumaEyes = QStringLiteral("darumaEyes");
const QString kColorCycle = QStringLiteral("colorCycle");
const QString kSoundEnabled = QStringLiteral("soundEnabled");
const QString kSelectedCharm = QStringLiteral("selectedCharm");
const QString kEmoji = QStringLiteral("customEmoji");
const QString kCharmVisible = QStringLiteral("charmVisible");
const QString kBehindWindows = QStringLiteral("behindWindows");
const QString kAnchorBesideClock = QStringLiteral("anchorBesideClock");
const QString kAnchorFraction = QStringLiteral("anchorFraction");
const QString kToggleShortcut = QStringLiteral("toggleShortcut");
const QString kRitualShortcut = QStringLiteral("ritualShortcut");
const QString kShortcutModifier = QStringLiteral("shortcutModifier");

constexpr double kDefaultFraction = 0.72;
// Enforced when loading and in savePreset(); setPresets() takes a list of whatever length it is
// given.
constexpr int kMaxPresets = 3;

// NaN or infinity has no place on the screen: it falls back to the default instead of being re-assigned
// forever (NaN never equals its clamped self).
double clampToAnchorRange(double v)
{
    if (!std::isfinite(v))
        return kDefaultFraction;
    return std::min(std::max(v, AppModel::minAnchorFraction), AppModel::maxAnchorFraction);
}

// One look that cannot be encoded fails the whole list, so setPresets() leaves the stored list as
// it was instead of saving part of it.
std::optional<QJsonArray> encodePresets(const QList<CharmPreset>& presets)
{
    QJsonArray array;
    for (const CharmPreset& p : presets) {
        auto o = p.toJson();
        if (!o)
            return std::nullopt;
        array.append(*o);
    }
    return array;
}

} // namespace

// The collaborators are held by reference and must outlive the model. The default discarder
// deletes the photo through PhotoStore; setPhotoDiscarder() replaces it.
AppModel::AppModel(DefaultsStore& defaults, CharmCatalog& catalog, LoginItem& loginItem, AlertPresenter& alerts,
                   NotificationBus& bus, QObject* parent)
    : QObject(parent), defaults_(defaults), catalog_(catalog), loginItem_(loginItem), alerts_(alerts), bus_(bus),
      discardPhoto_([](const QString& id) { PhotoStore::removePhoto(id); })
{
    load();
}

AppModel& AppModel::shared()
{
    static AutostartLoginItem loginItem;
    // Created on first use and not deleted, so no destructor of the model runs at exit.
    static AppModel* model = new AppModel(DefaultsStore::shared(), CharmCatalog::shared(), loginItem,
                                          AlertPresenter::standard(), NotificationBus::shared());
    return *model;
}

QList<CordStyle> AppModel::cordStyles() const
{
    return StudioSettings::cordStyles(catalog_.cords());
}

void AppModel::load()
{
    // Nothing is written or posted while loading.
    studio_ = StudioSettings{};
    if (const auto data = defaults_.dataValue(kStudio)) {
        const QJsonDocument doc = QJsonDocument::fromJson(*data);
        try {
            studio_ = StudioSettings::fromJson(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue());
        } catch (const JsonDecodeError&) {
            studio_ = StudioSettings{};
        }
    }
    studio_.sanitize(cordStyles());

    presets_.clear();
    if (const auto data = defaults_.dataValue(kPresets)) {
        const QJsonDocument doc = QJsonDocument::fromJson(*data);
        if (doc.isArray()) {
            try {
                QList<CharmPreset> list;
                for (const QJsonValue& v : doc.array())
                    list.append(CharmPreset::fromJson(v));
                presets_ = list.mid(0, kMaxPresets);
            } catch (const JsonDecodeError&) {
                presets_.clear();
            }
        }
    }

    darumaEyes_ = std::clamp<qint64>(defaults_.integerReading(kDarumaEyes), 0, 2);
    colorCycle_ = std::clamp<qint64>(defaults_.integerReading(kColorCycle), 0, 6);
    soundEnabled_ = defaults_.boolValue(kSoundEnabled).value_or(true);

    selectedCharm_ = CharmID(defaults_.stringValue(kSelectedCharm).value_or(QStringLiteral("nazar")));
    const auto& charms = catalog_.charms();
    if (std::none_of(charms.begin(), charms.end(), [&](const CharmDefinition& d) { return d.id == selectedCharm_; }))
        selectedCharm_ = CharmID(QStringLiteral("nazar"));

    emoji_ = defaults_.stringValue(kEmoji).value_or(QStringLiteral("\U0001F340"));
    charmVisible_ = defaults_.boolValue(kCharmVisible).value_or(true);
    behindWindows_ = defaults_.boolReading(kBehindWindows);
    anchorBesideClock_ = defaults_.boolValue(kAnchorBesideClock).value_or(true);

    const double fraction = defaults_.doubleReading(kAnchorFraction);
    anchorFraction_ = fraction == 0.0 ? kDefaultFraction : clampToAnchorRange(fraction);

    const QString toggle = defaults_.stringValue(kToggleShortcut).value_or(QStringLiteral("D"));
    const QString ritual = defaults_.stringValue(kRitualShortcut).value_or(QStringLiteral("S"));
    const QString modifier = defaults_.stringValue(kShortcutModifier).value_or(QStringLiteral("Shift + Control"));
    toggleShortcutKey_ = shortcutKeyFromRaw(toggle).value_or(ShortcutKey::d);
    ritualShortcutKey_ = shortcutKeyFromRaw(ritual).value_or(ShortcutKey::s);
    shortcutModifier_ = shortcutModifierFromRaw(modifier).value_or(ShortcutModifier::shiftControl);

    launchAtLogin_ = loginItem_.isEnabled();
}

// Memory may briefly hold the unsanitized value, and a slot can see it. The repeat call ends only
// because sanitizing an already sanitized value changes nothing, a property sanitize() has to
// keep.
void AppModel::setStudio(const StudioSettings& value)
{
    // Must come before the assignment, which overwrites the old id. Noting a photo that stays in
    // use is harmless, because the check happens later.
    notePhoto(studio_.photoID);
    emit studioChanged(value);
    studio_ = value;
    StudioSettings sanitized = value;
    sanitized.sanitize(cordStyles());
    if (!(sanitized == value)) {
        setStudio(sanitized);
        return;
    }
    // If encoding fails, the new studio stays in memory and is still posted, while the stored copy
    // remains the previous one.
    if (const auto json = studio_.toJson())
        defaults_.setData(kStudio, QJsonDocument(*json).toJson(QJsonDocument::Compact));
    bus_.post(Notification::studioDidChange);
}

void AppModel::setPresets(const QList<CharmPreset>& value)
{
    // Notes the photos of all the old looks, including those that are also in the new list; the
    // later check keeps the ones still held.
    for (const CharmPreset& p : presets_)
        notePhoto(p.studio.photoID);
    emit presetsChanged(value);
    presets_ = value;
    if (const auto array = encodePresets(presets_))
        defaults_.setData(kPresets, QJsonDocument(*array).toJson(QJsonDocument::Compact));
}

// The undo look is not saved, so it lasts only as long as the model. The signal comes before the
// change and carries no value: a directly connected slot that calls undoPreset() still reads the
// old look.
void AppModel::setUndoPreset(const std::optional<CharmPreset>& value)
{
    if (undoPreset_)
        notePhoto(undoPreset_->studio.photoID);
    emit undoPresetChanged();
    undoPreset_ = value;
}

void AppModel::setDarumaEyes(qint64 value)
{
    emit darumaEyesChanged(value);
    darumaEyes_ = value;
    defaults_.setInteger(kDarumaEyes, value);
}

void AppModel::setColorCycle(qint64 value)
{
    emit colorCycleChanged(value);
    colorCycle_ = value;
    defaults_.setInteger(kColorCycle, value);
}

void AppModel::setSoundEnabled(bool value)
{
    emit soundEnabledChanged(value);
    soundEnabled_ = value;
    defaults_.setBool(kSoundEnabled, value);
}

void AppModel::setSelectedCharm(const CharmID& value)
{
    emit selectedCharmChanged(value);
    selectedCharm_ = value;
    defaults_.setString(kSelectedCharm, value.rawValue);
    bus_.post(Notification::selectedCharmDidChange);
}

void AppModel::setEmoji(const QString& value)
{
    emit emojiChanged(value);
    emoji_ = value;
    // Counts graphemes rather than QChars, so an emoji made of several code points is not split. A
    // longer text is announced in full, then again as its first eight.
    const QString cut = graphemePrefix(value, 8);
    if (cut != value) {
        setEmoji(cut);
        return;
    }
    defaults_.setString(kEmoji, emoji_);
    // The emoji has no notification of its own and shares the one for the selected charm.
    bus_.post(Notification::selectedCharmDidChange);
}

void AppModel::setCharmVisible(bool value)
{
    emit charmVisibleChanged(value);
    charmVisible_ = value;
    defaults_.setBool(kCharmVisible, value);
}

void AppModel::setBehindWindows(bool value)
{
    emit behindWindowsChanged(value);
    behindWindows_ = value;
    defaults_.setBool(kBehindWindows, value);
    bus_.post(Notification::windowLevelPreferenceDidChange);
}

void AppModel::setAnchorBesideClock(bool value)
{
    emit anchorBesideClockChanged(value);
    anchorBesideClock_ = value;
    defaults_.setBool(kAnchorBesideClock, value);
    bus_.post(Notification::anchorPlacementPreferenceDidChange);
}

void AppModel::setAnchorFraction(double value)
{
    emit anchorFractionChanged(value);
    anchorFraction_ = value;
    const double clamped = clampToAnchorRange(value);
    if (!(clamped == value)) {
        setAnchorFraction(clamped);
        return;
    }
    defaults_.setDouble(kAnchorFraction, anchorFraction_);
    bus_.post(Notification::anchorPlacementPreferenceDidChange);
}

void AppModel::mirrorLaunchAtLogin(bool value)
{
    emit launchAtLoginChanged(value);
    launchAtLogin_ = value;
}

void AppModel::setLaunchAtLogin(bool wanted)
{
    QString error;
    const bool ok = loginItem_.setEnabled(wanted, &error);
    // Mirrors what the login item reports rather than what was wanted, so a refused change shows
    // its real state. This happens before the alert, so the property is already right while the
    // error is shown.
    mirrorLaunchAtLogin(loginItem_.isEnabled());
    if (!ok)
        alerts_.showError(wanted ? tr("Velmora could not be added to the login items.")
                                 : tr("Velmora could not be removed from the login items."),
                          error);
}

void AppModel::setToggleShortcutKey(ShortcutKey value)
{
    emit toggleShortcutKeyChanged(value);
    toggleShortcutKey_ = value;
    persistShortcuts();
}

void AppModel::setRitualShortcutKey(ShortcutKey value)
{
    emit ritualShortcutKeyChanged(value);
    ritualShortcutKey_ = value;
    persistShortcuts();
}

void AppModel::setShortcutModifier(ShortcutModifier value)
{
    emit shortcutModifierChanged(value);
    shortcutModifier_ = value;
    persistShortcuts();
}

// Shared by the three shortcut setters. It writes all three values each time, so listeners get one
// notification and find a complete set in the store.
void AppModel::persistShortcuts()
{
    defaults_.setString(kToggleShortcut, rawValue(toggleShortcutKey_));
    defaults_.setString(kRitualShortcut, rawValue(ritualShortcutKey_));
    defaults_.setString(kShortcutModifier, rawValue(shortcutModifier_));
    bus_.post(Notification::shortcutPreferenceDidChange);
}

// An empty function turns discarding off: notePhoto() then collects nothing, and a pass already
// waiting deletes nothing.
void AppModel::setPhotoDiscarder(std::function<void(const QString&)> discard)
{
    discardPhoto_ = std::move(discard);
}

// Every place that can hold a photo id must be added here, since discardReleasedPhotos() discards
// a noted id that is missing from this set.
QSet<QString> AppModel::referencedPhotos() const
{
    QSet<QString> ids;
    auto add = [&ids](const StudioSettings& s) {
        // Upper case here and in notePhoto() makes ids that differ only in letter case compare
        // equal.
        if (s.photoID)
            ids.insert(s.photoID->toUpper());
    };
    add(studio_);
    for (const CharmPreset& p : presets_)
        add(p.studio);
    if (undoPreset_)
        add(undoPreset_->studio);
    return ids;
}

void AppModel::notePhoto(const std::optional<QString>& id)
{
    if (!id || !discardPhoto_)
        return;
    // Decided once the current operation is over: an undo drops the photo from the undo look before it puts
    // it back into the studio.
    if (releasedPhotos_.isEmpty())
        QTimer::singleShot(0, this, &AppModel::discardReleasedPhotos);
    releasedPhotos_.insert(id->toUpper());
}

void AppModel::discardReleasedPhotos()
{
    // Emptied before any discarding, so an id noted from within the discarder starts a new batch
    // instead of altering the set being walked.
    const QSet<QString> candidates = std::exchange(releasedPhotos_, {});
    const QSet<QString> kept = referencedPhotos();
    for (const QString& id : candidates)
        if (!kept.contains(id) && discardPhoto_)
            discardPhoto_(id);
}

CharmPreset AppModel::snapshot(const QString& name) const
{
    return CharmPreset{QUuid::createUuid(), name, selectedCharm_, emoji_, studio_};
}

// The callback works on a copy, so nothing is announced or saved until the edit is complete and
// sanitized.
void AppModel::editStudio(const std::function<void(StudioSettings&)>& change)
{
    StudioSettings copy = studio_;
    if (change)
        change(copy);
    copy.sanitize(cordStyles());
    // An edit the store undoes (a fourth initial, the style already worn) is no step: taking an undo look for
    // it would lose the real previous look.
    if (copy == studio_)
        return;
    // The snapshot reads `studio_`, so it has to be taken before setStudio() replaces it.
    setUndoPreset(snapshot(QStringLiteral("Previous look")));
    setStudio(copy);
}

// Takes one undo look for the whole change, before the first setter runs. Unlike editStudio(), it
// does so even when the preset equals the current look.
void AppModel::apply(const CharmPreset& preset)
{
    const CharmPreset look = preset; // the preset may be our own undo look, replaced below
    setUndoPreset(snapshot(QStringLiteral("Previous look")));
    setSelectedCharm(look.charm);
    setEmoji(look.emoji);
    setStudio(look.studio);
}

// There is one level of undo and no redo: apply() stores the look being left as the new undo look,
// and the last line clears it. A photo held only by that look is then discarded.
void AppModel::undoStudio()
{
    if (!undoPreset_)
        return;
    apply(*undoPreset_);
    setUndoPreset(std::nullopt);
}

// Does nothing when three looks are already saved; callers that want to tell the user must check
// presets() themselves. The name is cut to 32 graphemes.
void AppModel::savePreset(const QString& name)
{
    if (presets_.size() >= kMaxPresets)
        return;
    QList<CharmPreset> list = presets_;
    list.append(CharmPreset{QUuid::createUuid(), graphemePrefix(name, 32), selectedCharm_, emoji_, studio_});
    setPresets(list);
}

void AppModel::storeManualAnchor(double fraction)
{
    // The position is stored before the clock placement is switched off, so listeners to the
    // second notification already find the new fraction. If that placement was off, only the first
    // notification is sent.
    setAnchorFraction(fraction);
    if (anchorBesideClock_)
        setAnchorBesideClock(false);
}

} // namespace velmora
