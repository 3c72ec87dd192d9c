#include "ui/GeneralPage.hpp"

#include "models/AppModel.hpp"
#include "platform/NotificationBus.hpp"
#include "services/UpdateService.hpp"
#include "ui/FormSection.hpp"
#include "ui/PanelButton.hpp"
#include "ui/PickerBox.hpp"
#include "ui/ToggleSwitch.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace velmora {

GeneralUpdateButton generalUpdateButton(const std::optional<QString>& availableVersion, bool installing)
{
    if (!availableVersion)
        return {QCoreApplication::translate("GeneralPage", "Check for Updates"), true, false};
    if (installing)
        return {QCoreApplication::translate("GeneralPage", "Updating…"), false, true};
    return {QCoreApplication::translate("GeneralPage", "Update to ") + *availableVersion, true, true};
}

// Leaving out the other hot key's choice means a user cannot pick the same key for both actions on
// this page.
QList<ShortcutKey> offeredKeys(ShortcutKey otherKey)
{
    QList<ShortcutKey> keys;
    for (ShortcutKey k : allShortcutKeys())
        if (rawValue(k) != rawValue(otherKey))
            keys << k;
    return keys;
}

namespace {

// The new switch is owned by the section's widget tree; the returned pointer is for wiring and for
// later refreshes.
ToggleSwitch* switchIn(FormSection* section, const QString& text)
{
    auto* s = new ToggleSwitch;
    s->setAccessibleName(text);
    section->addRow(text, s);
    return s;
}

QComboBox* pickerIn(FormSection* section, const QString& text, int width)
{
    auto* p = new PickerBox(text);
    p->setFixedWidth(width);
    section->addRow(text, p);
    return p;
}

// Fills a key picker anew when its rows changed, and shows the current key (none when it is not offered).
void showKeys(QComboBox* picker, const QList<ShortcutKey>& keys, ShortcutModifier modifier, ShortcutKey current)
{
    QStringList labels;
    for (ShortcutKey k : keys)
        labels << keyLabel(k, modifier);
    QStringList shown;
    for (int i = 0; i < picker->count(); ++i)
        shown << picker->itemText(i);
    // Clearing, filling and selecting all move the current index, and the blocker keeps those
    // moves from anything connected to the picker.
    const QSignalBlocker quiet(picker);
    // Labels are compared, not keys, because they depend on the modifier too: a new modifier must
    // rebuild the rows even when the offered keys are the same. Unchanged rows are left alone.
    if (labels != shown) {
        picker->clear();
        for (ShortcutKey k : keys)
            picker->addItem(keyLabel(k, modifier), rawValue(k));
    }
    // findData gives -1 for a key that is not in the list, and index -1 leaves the picker without
    // a selection.
    picker->setCurrentIndex(picker->findData(rawValue(current)));
}

} // namespace

GeneralPage::GeneralPage(AppModel& model, UpdateService& updates, NotificationBus& bus, QWidget* parent)
    : QWidget(parent), model_(model), updates_(updates), bus_(bus), version_(new QLabel), update_(formButton({})),
      status_(new QLabel)
{
    setObjectName(QStringLiteral("GeneralPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    // The page scrolls to the control that takes the focus; the scroll area itself is no stop of Tab.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    scroll->setWidget(form);

    auto* charm = new FormSection(tr("Charm"));
    show_ = switchIn(charm, tr("Show charm"));
    besideClock_ = switchIn(charm, tr("Keep the charm beside the panel clock"));
    behind_ = switchIn(charm, tr("Keep the charm behind normal windows"));
    sound_ = switchIn(charm, tr("Play charm sounds"));
    ritual_ = formButton(tr("Perform ritual now"));
    auto* ritualRow = new QWidget;
    auto* rr = new QHBoxLayout(ritualRow);
    rr->setContentsMargins(0, 0, 0, 0);
    rr->addWidget(ritual_);
    rr->addStretch(1);
    charm->addWidget(ritualRow);
    column->addWidget(charm);

    auto* keys = new FormSection(tr("Keyboard shortcuts"));
    modifier_ = pickerIn(keys, tr("Modifier"), 170);
    for (ShortcutModifier m : allShortcutModifiers())
        modifier_->addItem(displayName(m), rawValue(m));
    toggle_ = pickerIn(keys, tr("Show or hide"), 120);
    ritualKey_ = pickerIn(keys, tr("Perform ritual"), 120);
    column->addWidget(keys);

    auto* startup = new FormSection(tr("Startup"));
    launch_ = switchIn(startup, tr("Launch at login"));
    column->addWidget(startup);

    auto* updatesSection = new FormSection(tr("Updates"));
    version_->setTextFormat(Qt::PlainText);
    version_->setText(updates_.current());
    updatesSection->addRow(tr("Version"), version_);
    auto* updateRow = new QWidget;
    auto* ur = new QHBoxLayout(updateRow);
    ur->setContentsMargins(0, 0, 0, 0);
    ur->addWidget(update_);
    status_->setTextFormat(Qt::PlainText);
    status_->setForegroundRole(QPalette::PlaceholderText);
    // A reason may take two lines beside the button rather than widen the page.
    status_->setWordWrap(true);
    ur->addWidget(status_, 1);
    updatesSection->addWidget(updateRow);
    column->addWidget(updatesSection);
    column->addStretch(1);

    // Switches write nothing themselves: they show what the store holds once it has answered.
    connect(show_, &QAbstractButton::clicked, this, [this] { bus_.post(Notification::toggleCharmVisibility); });
    connect(besideClock_, &QAbstractButton::clicked, this,
            [this] { model_.setAnchorBesideClock(!model_.anchorBesideClock()); });
    connect(behind_, &QAbstractButton::clicked, this, [this] { model_.setBehindWindows(!model_.behindWindows()); });
    connect(sound_, &QAbstractButton::clicked, this, [this] { model_.setSoundEnabled(!model_.soundEnabled()); });
    connect(launch_, &QAbstractButton::clicked, this, [this] {
        model_.setLaunchAtLogin(!model_.launchAtLogin());
        // A refused change leaves the switch where the login item really is.
        scheduleRefresh();
    });
    connect(ritual_, &QPushButton::clicked, this, [this] { bus_.post(Notification::performCharmRitual); });
    connect(modifier_, &QComboBox::activated, this, [this](int index) {
        if (auto m = shortcutModifierFromRaw(modifier_->itemData(index).toString()))
            model_.setShortcutModifier(*m);
    });
    connect(toggle_, &QComboBox::activated, this, [this](int index) {
        if (auto k = shortcutKeyFromRaw(toggle_->itemData(index).toString()))
            model_.setToggleShortcutKey(*k);
    });
    connect(ritualKey_, &QComboBox::activated, this, [this](int index) {
        if (auto k = shortcutKeyFromRaw(ritualKey_->itemData(index).toString()))
            model_.setRitualShortcutKey(*k);
    });
    connect(update_, &QPushButton::clicked, this, &GeneralPage::pressUpdate);

    // The store and the updater announce a change before it takes effect: the page reads them afterwards.
    for (auto signal :
         {&AppModel::charmVisibleChanged, &AppModel::anchorBesideClockChanged, &AppModel::behindWindowsChanged,
          &AppModel::soundEnabledChanged, &AppModel::launchAtLoginChanged})
        connect(&model_, signal, this, &GeneralPage::scheduleRefresh);
    connect(&model_, &AppModel::shortcutModifierChanged, this, &GeneralPage::scheduleRefresh);
    connect(&model_, &AppModel::toggleShortcutKeyChanged, this, &GeneralPage::scheduleRefresh);
    connect(&model_, &AppModel::ritualShortcutKeyChanged, this, &GeneralPage::scheduleRefresh);
    connect(&updates_, &UpdateService::availableChanged, this, &GeneralPage::scheduleRefresh);
    connect(&updates_, &UpdateService::installingChanged, this, &GeneralPage::scheduleRefresh);
    connect(&updates_, &UpdateService::installProblemChanged, this, &GeneralPage::showStatus);
    refresh();
    showStatus();
}

void GeneralPage::scheduleRefresh()
{
    if (refreshQueued_)
        return;
    refreshQueued_ = true;
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

void GeneralPage::refresh()
{
    refreshQueued_ = false;
    show_->setOn(model_.charmVisible());
    besideClock_->setOn(model_.anchorBesideClock());
    behind_->setOn(model_.behindWindows());
    sound_->setOn(model_.soundEnabled());
    launch_->setOn(model_.launchAtLogin());

    const ShortcutModifier modifier = model_.shortcutModifier();
    {
        const QSignalBlocker quiet(modifier_);
        modifier_->setCurrentIndex(modifier_->findData(rawValue(modifier)));
    }
    showKeys(toggle_, offeredKeys(model_.ritualShortcutKey()), modifier, model_.toggleShortcutKey());
    showKeys(ritualKey_, offeredKeys(model_.toggleShortcutKey()), modifier, model_.ritualShortcutKey());

    const auto& available = updates_.available();
    const GeneralUpdateButton button = generalUpdateButton(
        available ? std::optional<QString>(available->version) : std::nullopt, updates_.installing());
    update_->setPlainText(button.title);
    update_->setEnabled(button.enabled);
}

QString GeneralPage::statusText(UpdateService::CheckResult result)
{
    switch (result) {
    case UpdateService::CheckResult::available:
        return QString();
    case UpdateService::CheckResult::latest:
        return latestText;
    case UpdateService::CheckResult::failed:
        break;
    }
    return failedText;
}

QString GeneralPage::problemText(InstallProblem problem)
{
    switch (problem) {
    case InstallProblem::none:
        return {};
    case InstallProblem::noConnection:
        return tr("Couldn't download the update. Check your internet connection and try again.");
    case InstallProblem::serverError:
        return tr("Couldn't download the update: the server didn't send it. Try again later.");
    case InstallProblem::notVerified:
        return tr("The update could not be verified and was not installed.");
    case InstallProblem::noRoom:
        return tr("The update was not installed: there is no room left on the disk.");
    case InstallProblem::cannotReplace:
        return tr("The update could not be installed in the folder Velmora runs from.");
    }
    return {};
}

void GeneralPage::showStatus()
{
    const QString problem = problemText(updates_.installProblem());
    status_->setText(problem.isEmpty() ? checkStatus_ : problem);
}

void GeneralPage::pressUpdate()
{
    if (updates_.available()) {
        updates_.install();
        return;
    }
    // The check may end after the page was closed or shown anew: then it writes nowhere.
    QPointer<GeneralPage> page(this);
    const int generation = generation_;
    updates_.check([page, generation](UpdateService::CheckResult result) {
        if (!page || page->generation_ != generation)
            return;
        page->checkStatus_ = statusText(result);
        page->showStatus();
    });
}

void GeneralPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    ++generation_;
    checkStatus_.clear();
    showStatus();
    refresh();
}

} // namespace velmora
