#include "ui/SettingsView.hpp"

#include "models/AppModel.hpp"
#include "support/ShownSettingsView.hpp"
#include "ui/CollectionView.hpp"
#include "ui/GeneralPage.hpp"
#include "ui/StudioPage.hpp"

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

class SettingsAccessibilityTest : public test::ShownSettingsView {};

} // namespace

TEST_F(SettingsAccessibilityTest, EveryControlSaysWhatItSets)
{
    ASSERT_NO_FATAL_FAILURE(make(QJsonObject{{"selectedCharm", "nazar"}}));
    auto* studio = static_cast<StudioPage*>(view->studioPage());
    auto* general = static_cast<GeneralPage*>(view->generalPage());
    const struct {
        QObject* control;
        QString name;
        QAccessible::Role role;
    } rows[] = {
        {studio->lengthSlider()->slider(), "Length", QAccessible::Slider},
        {studio->sizeSlider()->slider(), "Charm size", QAccessible::Slider},
        {studio->zoomSlider()->slider(), "Zoom", QAccessible::Slider},
        {studio->positionSlider()->slider(), "Screen position", QAccessible::Slider},
        {studio->charmPicker(), "Charm", QAccessible::ComboBox},
        {studio->stylePicker(), "Style", QAccessible::ComboBox},
        {general->modifierPicker(), "Modifier", QAccessible::ComboBox},
        {general->togglePicker(), "Show or hide", QAccessible::ComboBox},
        {general->ritualPicker(), "Perform ritual", QAccessible::ComboBox},
        {view->searchField(), "Search charms", QAccessible::EditableText},
        {studio->initialsField(), "Initials", QAccessible::EditableText},
        {view->collection()->grid(), "World", QAccessible::List},
    };
    for (const auto& row : rows) {
        QAccessibleInterface* iface = of(row.control);
        ASSERT_TRUE(iface) << qPrintable(row.name);
        EXPECT_EQ(iface->text(QAccessible::Name), row.name);
        EXPECT_EQ(iface->role(), row.role) << qPrintable(row.name);
    }
    // A slider's value is the number it sets, in its own range.
    auto* length = of(studio->lengthSlider()->slider())->valueInterface();
    ASSERT_TRUE(length);
    EXPECT_NEAR(length->currentValue().toDouble(), env->model().studio().length, 0.05);
    EXPECT_EQ(length->minimumValue().toDouble(), 140);
    EXPECT_EQ(length->maximumValue().toDouble(), 380);
    length->setCurrentValue(300.0);
    EXPECT_NEAR(env->model().studio().length, 300, 0.05);
    // A picker's value is its choice, never its name.
    EXPECT_EQ(of(general->modifierPicker())->text(QAccessible::Value), general->modifierPicker()->currentText());
    EXPECT_EQ(of(studio->charmPicker())->text(QAccessible::Value), "Nazar");
    EXPECT_EQ(of(studio->charmPicker())->childCount(), 1);
    // A search names the grid for what it lists.
    view->searchField()->setText("bell");
    EXPECT_EQ(of(view->collection()->grid())->text(QAccessible::Name), "Search results");
}

TEST_F(SettingsAccessibilityTest, TheSwatchesAreOneGroupOfChoices)
{
    ASSERT_NO_FATAL_FAILURE(make());
    auto* studio = static_cast<StudioPage*>(view->studioPage());
    int checked = 0;
    for (SwatchButton* swatch : studio->swatches()) {
        QAccessibleInterface* iface = of(swatch);
        EXPECT_EQ(iface->role(), QAccessible::RadioButton) << qPrintable(swatch->accessibleName());
        EXPECT_TRUE(iface->state().checkable);
        EXPECT_EQ(bool(iface->state().checked), swatch->isSelected());
        checked += iface->state().checked ? 1 : 0;
    }
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(of(studio->swatches().at(4))->text(QAccessible::Name), "Charcoal");
}
