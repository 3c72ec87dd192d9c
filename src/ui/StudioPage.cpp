#include "ui/StudioPage.hpp"

#include "models/AppModel.hpp"
#include "overlay/CharmCanvasView.hpp"
#include "services/BuiltInCord.hpp"
#include "services/CharmAssetProvider.hpp"
#include "services/CharmCatalog.hpp"
#include "services/PhotoStore.hpp"
#include "ui/ArtHang.hpp"
#include "ui/Brand.hpp"
#include "ui/PanelButton.hpp"
#include "ui/CharmArtwork.hpp"
#include "ui/CropEditor.hpp"
#include "ui/FocusRing.hpp"
#include "ui/FormSection.hpp"
#include "ui/LiveCharm.hpp"
#include "ui/PickerBox.hpp"
#include "ui/ViewServices.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStandardPaths>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace velmora {

namespace {

const QString kPreviousLook = QStringLiteral("Previous look");
constexpr int kMaxLooks = 3;

// What the import worker hands back to the page: an id on success, or an empty id with the error
// text. finishImport() tells the two apart by the empty id.
struct ImportResult {
    QString id;
    QString error;
};

// The preview's rose border while a photo hovers over it; it lets every event through to the preview.
class DropFrame : public QWidget {
public:
    explicit DropFrame(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    bool shown = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!shown)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(Brand::rose(), 3);
        pen.setMiterLimit(10);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(roundedRectPath(QRectF(rect()), 22));
    }
};

// The preview column's cream ground.
class CreamColumn : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Brand::cream()); }
};

// The hint beside the ritual button; a column too narrow for both side by side puts the button under it.
class HintRow final : public QWidget {
public:
    HintRow(QLabel* hint, QPushButton* button)
        : hint_(hint), button_(button), row_(new QBoxLayout(QBoxLayout::LeftToRight, this))
    {
        row_->setContentsMargins(0, 0, 0, 0);
        hint_->setWordWrap(true);
        row_->addWidget(hint_, 1);
        row_->addWidget(button_, 0, Qt::AlignRight);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        const int needed = QFontMetrics(hint_->font()).horizontalAdvance(hint_->text()) + row_->spacing()
                           + button_->sizeHint().width();
        const auto direction = width() >= needed ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        if (row_->direction() != direction)
            row_->setDirection(direction);
    }

private:
    QLabel* hint_;
    QPushButton* button_;
    QBoxLayout* row_;
};

PanelButton* pushButton(const QString& text)
{
    return formButton(text);
}

// Fills a picker anew when its (id, name) rows changed, and shows the current id.
void showChoices(QComboBox* picker, const QList<CordStyle>& rows, const QString& current)
{
    // Each row is compared as id, newline and name, so a renamed entry counts as a change too.
    // Equal lists leave the items alone, which matters because refresh() comes here after every
    // edit.
    QStringList ids, shown;
    for (const CordStyle& r : rows)
        ids << r.id + QLatin1Char('\n') + r.name;
    for (int i = 0; i < picker->count(); ++i)
        shown << picker->itemData(i).toString() + QLatin1Char('\n') + picker->itemText(i);
    if (ids != shown) {
        picker->clear();
        for (const CordStyle& r : rows)
            picker->addItem(r.name, r.id);
    }
    // An id that is not among the rows makes findData() return -1, and the picker then shows no
    // choice at all.
    picker->setCurrentIndex(picker->findData(current));
}

QIcon symbolIcon(const QString& name, double size)
{
    QImage image = CharmAssetProvider::symbolImage(name, size, secondaryText(), 2);
    // A ratio of 2 makes an image 28 pixels wide count as 14 wide in layout, so the icon keeps its
    // size and stays sharp on dense screens.
    image.setDevicePixelRatio(2);
    return QIcon(QPixmap::fromImage(image));
}

// The six swatches are one group of choices: each a radio button, checked while it is the cord's colour.
class SwatchAccessible final : public QAccessibleWidget {
public:
    explicit SwatchAccessible(SwatchButton* swatch) : QAccessibleWidget(swatch, QAccessible::RadioButton) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = static_cast<SwatchButton*>(widget())->isSelected();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            static_cast<SwatchButton*>(widget())->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

class TrackAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit TrackAccessible(LookTrack* track) : QAccessibleWidget(track, QAccessible::Slider) {}

    const LookSlider* row() const { return static_cast<LookTrack*>(widget())->row(); }
    QSlider* track() const { return static_cast<QSlider*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this)
                                                : QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Value ? QString::number(currentValue().toDouble(), 'g', 4)
                                       : QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return row()->valueAt(track()->value()); }
    void setCurrentValue(const QVariant& value) override { track()->setValue(row()->positionOf(value.toDouble())); }
    QVariant maximumValue() const override { return row()->maximum(); }
    QVariant minimumValue() const override { return row()->minimum(); }
    QVariant minimumStepSize() const override { return row()->valueAt(track()->singleStep()) - row()->minimum(); }
};

QAccessibleInterface* studioAccessible(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("velmora::SwatchButton"))
        return new SwatchAccessible(static_cast<SwatchButton*>(object));
    if (className == QLatin1String("velmora::LookTrack"))
        return new TrackAccessible(static_cast<LookTrack*>(object));
    return nullptr;
}

void installStudioAccessibility()
{
    static std::once_flag factoryInstalled;
    std::call_once(factoryInstalled, [] { QAccessible::installFactory(studioAccessible); });
}

// Whether a cord of this style is drawn in the studio's colour: only then are the swatches offered.
bool drawnInStudioColour(const QString& style)
{
    const BuiltInCord* cord = BuiltInCord::find(style);
    return cord
           && std::ranges::any_of(cord->pens, [](const BuiltInCord::Pen& p) { return p.studioColour.has_value(); });
}

} // namespace

LookTrack::LookTrack(const LookSlider* row) : QSlider(Qt::Horizontal), row_(row)
{
    installStudioAccessibility();
}

LookSlider::LookSlider(double minimum, double maximum, double resolution, const QString& small, const QString& large,
                       QWidget* parent)
    : QWidget(parent), slider_(new LookTrack(this)), minimum_(minimum), maximum_(maximum), resolution_(resolution)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(symbolLabel(small, 9));
    slider_->setRange(0, int(std::lround((maximum_ - minimum_) / resolution_)));
    slider_->setSingleStep(std::max(1, slider_->maximum() / 50));
    slider_->setPageStep(std::max(1, slider_->maximum() / 10));
    slider_->setMinimumWidth(140);
    row->addWidget(slider_, 1);
    row->addWidget(symbolLabel(large, 14));
    // A drag is one edit from its press; keyboard, wheel and clicks beside the handle are an edit each.
    connect(slider_, &QSlider::sliderPressed, this, &LookSlider::editingBegan);
    connect(slider_, &QSlider::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderNoAction && !slider_->isSliderDown())
            emit editingBegan();
    });
    connect(slider_, &QSlider::valueChanged, this, [this](int position) {
        if (!showing_)
            emit edited(valueAt(position));
    });
}

double LookSlider::valueAt(int position) const
{
    // The last position returns the maximum itself, so rounding in minimum_ + position *
    // resolution_ cannot push the result past the limit.
    return position >= slider_->maximum() ? maximum_ : minimum_ + position * resolution_;
}

int LookSlider::positionOf(double v) const
{
    // clamp() would let a NaN through and rounding it gives no usable integer, so non-finite
    // values show as the lowest position.
    if (!std::isfinite(v))
        return 0;
    return int(std::lround((std::clamp(v, minimum_, maximum_) - minimum_) / resolution_));
}

double LookSlider::value() const
{
    return valueAt(slider_->value());
}

void LookSlider::show(double v)
{
    const int position = positionOf(v);
    // A stored value may lie between two positions: 200.04 on the length slider shows as position
    // 600, which stands for 200.0. It is only displayed that way; the model keeps 200.04 until the
    // user moves the handle.
    if (position == slider_->value())
        return;
    // valueChanged fires inside setValue(), so the flag has to be up around the call. Without it,
    // showing a model value would be reported as an edit and write the rounded value back.
    showing_ = true;
    slider_->setValue(position);
    showing_ = false;
}

SwatchButton::SwatchButton(qint64 index, QWidget* parent) : QAbstractButton(parent), index_(index)
{
    // Before the name: naming a widget while a screen reader listens makes and keeps its interface.
    installStudioAccessibility();
    const QString name = StudioSettings::colors().value(int(index));
    setToolTip(name);
    setAccessibleName(name);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    FocusRing::drawsOwnRing(this);
}

void SwatchButton::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    // The selected trait of assistive technologies.
    setCheckable(selected);
    setChecked(selected);
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    update();
}

void SwatchButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    StudioSettings s;
    s.cord = index_;
    const QRectF swatch(ringRoom + 3, ringRoom + 3, 20, 20);
    p.setPen(Qt::NoPen);
    p.setBrush(s.color());
    p.drawEllipse(swatch);
    // A colour close to the card's (Charcoal in the dark) gets a rim, so the swatch stands out at 3:1.
    const QColor card = Brand::paper();
    if (Brand::contrast(s.color(), card) < 3.0) {
        const QColor text = Brand::widgetPalette(Brand::scheme()).color(QPalette::WindowText);
        p.setPen(QPen(Brand::readableOn(card, text, 0.3, 3.5), 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(swatch.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    if (selected_) {
        QColor ring = Brand::widgetPalette(Brand::scheme()).color(QPalette::WindowText);
        ring.setAlphaF(0.9f);
        p.setPen(QPen(ring, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(swatch.adjusted(-2, -2, 2, 2));
    }
    // Around the selection ring's place, so the two never meet.
    if (FocusRing::shown(this))
        FocusRing::paint(p, swatch.adjusted(-3, -3, 3, 3), 13);
}

StudioPage::StudioPage(AppModel& model, const ViewServices& services, QWidget* parent)
    : QWidget(parent), model_(model), clock_(services.sway),
      preview_(new LiveCharm(22, nullptr, services.liveCharm(model))), dropFrame_(new DropFrame(preview_)),
      ritualButton_(pushButton({})), charmPicker_(new PickerBox(tr("Charm"))), hangNote_(new QLabel),
      artHang_(new ArtHang(model, services.bus, this, false)), initials_(new QLineEdit),
      stylePicker_(new PickerBox(tr("Style"))), colourRow_(nullptr),
      length_(studioSlider(&StudioSettings::length, StudioSettings::minLength, StudioSettings::maxLength, 0.1,
                           QStringLiteral("arrow.up.and.down"), QStringLiteral("arrow.up.and.down"))),
      position_(new LookSlider(AppModel::minAnchorFraction, AppModel::maxAnchorFraction, 0.001,
                               QStringLiteral("arrow.left"), QStringLiteral("arrow.right"))),
      size_(studioSlider(&StudioSettings::size, StudioSettings::minSize, StudioSettings::maxSize, 0.1,
                         QStringLiteral("circle.fill"), QStringLiteral("circle.fill"))),
      zoom_(studioSlider(&StudioSettings::zoom, StudioSettings::minZoom, StudioSettings::maxZoom, 0.01,
                         QStringLiteral("minus.magnifyingglass"), QStringLiteral("plus.magnifyingglass"))),
      crop_(new CropEditor(model, std::nullopt, std::nullopt, 170)), choose_(pushButton(tr("Choose a photo…"))),
      replace_(pushButton(tr("Replace photo…"))), wearLocket_(pushButton(tr("Wear the locket"))),
      photoRows_(new QWidget), errorLabel_(new QLabel), saved_(new FormSection({})), looksColumn_(new QVBoxLayout),
      saveRow_(new QWidget), lookName_(new QLineEdit(defaultLookName)), saveButton_(pushButton(tr("Save this look"))),
      undo_(new QToolButton)
{
    setObjectName(QStringLiteral("StudioPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    buildUndoBar(outer);

    auto* columns = new QHBoxLayout;
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    outer->addLayout(columns, 1);
    buildPreview(columns);
    columns->addWidget(new Hairline(services.appearance));

    QVBoxLayout* form = buildForm(columns);
    buildCharmSection(form);
    buildCordSection(form);
    buildSizeSection(form);
    buildPhotoSection(form);
    buildLooksSection(form);
    form->addStretch(1);

    followModel();
    // The frame buttons' colours follow the desktop's scheme.
    connect(&services.appearance, &DesktopAppearance::colorSchemeChanged, this, &StudioPage::styleFrames);
    refresh();
}

void StudioPage::buildUndoBar(QVBoxLayout* outer)
{
    // The undo button of the page's bar; Ctrl+Z anywhere in the window while the page is shown.
    auto* bar = new QHBoxLayout;
    bar_ = bar;
    bar->setContentsMargins(12, 0, 12, 6);
    bar->addStretch(1);
    undo_->setObjectName(QStringLiteral("UndoButton"));
    undo_->setText(tr("Undo"));
    undo_->setIcon(symbolIcon(QStringLiteral("arrow.uturn.backward"), 14));
    undo_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    undo_->setToolTip(tr("Undo the latest change (Ctrl+Z)"));
    bar->addWidget(undo_);
    outer->addLayout(bar);
    connect(undo_, &QToolButton::clicked, this, &StudioPage::undo);
    auto* shortcut = new QShortcut(QKeySequence::Undo, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        if (isVisible())
            undo();
    });
}

void StudioPage::buildPreview(QHBoxLayout* columns)
{
    // Preview column.
    auto* previewColumn = new CreamColumn;
    auto* pc = new QVBoxLayout(previewColumn);
    pc->setContentsMargins(20, 20, 20, 20);
    pc->setSpacing(10);
    preview_->setAcceptDrops(true);
    preview_->installEventFilter(this);
    preview_->setMinimumSize(200, 260);
    pc->addWidget(preview_, 1);
    auto* hintText = new QLabel(tr("Grab it, poke it, or drop a photo on it."));
    QFont caption = hintText->font();
    caption.setPixelSize(11);
    hintText->setFont(caption);
    hintText->setForegroundRole(QPalette::PlaceholderText);
    ritualButton_->setSymbol(QStringLiteral("sparkles"));
    pc->addWidget(new HintRow(hintText, ritualButton_));
    columns->addWidget(previewColumn, 1);
    connect(ritualButton_, &QPushButton::clicked, this, [this] {
        ++ritual_;
        preview_->setRitual(ritual_);
    });
}

QVBoxLayout* StudioPage::buildForm(QHBoxLayout* columns)
{
    // The form.
    auto* scroll = new QScrollArea;
    // The form scrolls to the control that takes the focus; the scroll area itself is no stop of Tab.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFixedWidth(360);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* form = new QWidget;
    auto* fc = new QVBoxLayout(form);
    fc->setContentsMargins(14, 14, 14, 14);
    fc->setSpacing(14);
    scroll->setWidget(form);
    columns->addWidget(scroll);
    return fc;
}

void StudioPage::buildCharmSection(QVBoxLayout* fc)
{
    auto* charm = new FormSection(tr("Charm"));
    charm->addRow(tr("Charm"), charmPicker_);
    artHang_->showNoteIn(hangNote_);
    charm->addWidget(hangNote_);
    initials_->setPlaceholderText(tr("Up to three"));
    initials_->setAccessibleName(tr("Initials"));
    initials_->installEventFilter(this);
    charm->addRow(tr("Initials"), initials_);
    fc->addWidget(charm);
    connect(charmPicker_, &QComboBox::activated, this, [this](int index) {
        artHang_->hang(model_.catalog().definition(CharmID(charmPicker_->itemData(index).toString())));
        // A choice that waits for its art leaves the picker on the charm that hangs.
        if (!artHang_->note().isEmpty())
            scheduleRefresh();
    });
    connect(initials_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.editStudio([text](StudioSettings& s) { s.tag = text; });
        scheduleRefresh();
    });
}

void StudioPage::buildCordSection(QVBoxLayout* fc)
{
    auto* cord = new FormSection(tr("Cord"));
    cord->addRow(tr("Style"), stylePicker_);
    auto* swatchRow = new QWidget;
    auto* sr = new QHBoxLayout(swatchRow);
    sr->setContentsMargins(0, 0, 0, 0);
    // The swatches' own margins hold their focus rings: 8 points between the circles' selection rings.
    sr->setSpacing(8 - 2 * SwatchButton::ringRoom);
    for (qint64 i = 0; i < 6; ++i) {
        auto* swatch = new SwatchButton(i);
        swatches_ << swatch;
        sr->addWidget(swatch);
        connect(swatch, &QAbstractButton::clicked, this,
                [this, i] { model_.editStudio([i](StudioSettings& s) { s.cord = i; }); });
    }
    swatchRow->setAccessibleName(tr("Colour"));
    colourRow_ = cord->addRow(tr("Colour"), swatchRow);
    cord->addRow(tr("Length"), length_);
    cord->addRow(tr("Screen position"), position_);
    // Screen readers hear each slider by what it sets.
    length_->slider()->setAccessibleName(tr("Length"));
    position_->slider()->setAccessibleName(tr("Screen position"));
    fc->addWidget(cord);
    connect(stylePicker_, &QComboBox::activated, this, [this](int index) {
        const QString id = stylePicker_->itemData(index).toString();
        model_.editStudio([id](StudioSettings& s) { s.cordStyle = id; });
    });
    connect(position_, &LookSlider::edited, this, [this](double v) {
        model_.setAnchorBesideClock(false);
        model_.setAnchorFraction(v);
    });
}

void StudioPage::buildSizeSection(QVBoxLayout* fc)
{
    auto* size = new FormSection(tr("Size"));
    size->addRow(tr("Charm size"), size_);
    size_->slider()->setAccessibleName(tr("Charm size"));
    fc->addWidget(size);
}

void StudioPage::buildPhotoSection(QVBoxLayout* fc)
{
    auto* photo = new FormSection(tr("Photo locket"), tr("Photos stay on this computer."));
    photo->addWidget(choose_);
    auto* pr = new QVBoxLayout(photoRows_);
    pr->setContentsMargins(0, 0, 0, 0);
    auto* frameRow = new QHBoxLayout;
    frameRow->addWidget(new QLabel(tr("Frame")));
    frameRow->addStretch(1);
    const QList<std::pair<QString, QString>> shapes{{QStringLiteral("round"), tr("Round")},
                                                    {QStringLiteral("heart"), tr("Heart")},
                                                    {QStringLiteral("cutout"), tr("Cut out")}};
    for (const auto& [shape, title] : shapes) {
        // The frames are one segmented choice, not push buttons.
        auto* b = new QPushButton(title);
        b->setAutoDefault(false);
        b->setCheckable(true);
        b->setProperty("shape", shape);
        frames_ << b;
        frameRow->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, chosen = shape] {
            model_.editStudio([chosen](StudioSettings& s) { s.shape = chosen; });
            scheduleRefresh();
        });
    }
    pr->addLayout(frameRow);
    styleFrames();
    auto* cropRow = new QHBoxLayout;
    cropRow->addStretch(1);
    cropRow->addWidget(crop_);
    cropRow->addStretch(1);
    pr->addLayout(cropRow);
    auto* zoomRow = new QHBoxLayout;
    zoomRow->addWidget(new QLabel(tr("Zoom")));
    zoomRow->addWidget(zoom_, 1);
    pr->addLayout(zoomRow);
    zoom_->slider()->setAccessibleName(tr("Zoom"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(replace_);
    buttons->addStretch(1);
    buttons->addWidget(wearLocket_);
    pr->addLayout(buttons);
    photo->addWidget(photoRows_);
    QPalette ep = errorLabel_->palette();
    ep.setColor(QPalette::WindowText, Qt::red);
    errorLabel_->setPalette(ep);
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setWordWrap(true);
    photo->addWidget(errorLabel_);
    fc->addWidget(photo);
    connect(choose_, &QPushButton::clicked, this, &StudioPage::choosePhoto);
    connect(replace_, &QPushButton::clicked, this, &StudioPage::choosePhoto);
    connect(wearLocket_, &QPushButton::clicked, this, [this] { model_.setSelectedCharm(photoCharmID); });
}

void StudioPage::buildLooksSection(QVBoxLayout* fc)
{
    auto* looks = new QWidget;
    looksColumn_->setParent(nullptr);
    looks->setLayout(looksColumn_);
    looksColumn_->setContentsMargins(0, 0, 0, 0);
    saved_->addWidget(looks);
    auto* save = new QHBoxLayout(saveRow_);
    save->setContentsMargins(0, 0, 0, 0);
    lookName_->setAccessibleName(tr("Name"));
    lookName_->installEventFilter(this);
    save->addWidget(lookName_, 1);
    save->addWidget(saveButton_);
    saved_->addWidget(saveRow_);
    fc->addWidget(saved_);
    connect(saveButton_, &QPushButton::clicked, this, [this] { model_.savePreset(lookName_->text()); });
}

void StudioPage::followModel()
{
    // The store announces a change before it takes effect: the page reads it back afterwards.
    connect(&model_, &AppModel::studioChanged, this, &StudioPage::scheduleRefresh);
    connect(&model_, &AppModel::presetsChanged, this, &StudioPage::scheduleRefresh);
    connect(&model_, &AppModel::undoPresetChanged, this, &StudioPage::scheduleRefresh);
    connect(&model_, &AppModel::selectedCharmChanged, this, &StudioPage::scheduleRefresh);
    connect(&model_, &AppModel::emojiChanged, this, &StudioPage::scheduleRefresh);
    connect(&model_, &AppModel::anchorFractionChanged, this, &StudioPage::scheduleRefresh);
    connect(&model_.catalog(), &CharmCatalog::changed, this, &StudioPage::scheduleRefresh);
}

StudioPage::~StudioPage() = default;

QToolButton* StudioPage::releaseUndo()
{
    if (bar_) {
        bar_->removeWidget(undo_);
        delete bar_;
        bar_ = nullptr;
    }
    return undo_;
}

void StudioPage::styleFrames()
{
    // The chosen segment wears the window's tint, the same in both schemes; the others the scheme's button.
    const QPalette p = Brand::widgetPalette(Brand::scheme());
    const QString style =
        QStringLiteral(
            "QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 4px; padding: 3px 8px; }"
            " QPushButton:checked { background: %4; color: %5; border-color: %4; }")
            .arg(p.color(QPalette::Button).name(), p.color(QPalette::ButtonText).name(), Brand::line().name(),
                 Brand::roseFill().name(), p.color(QPalette::HighlightedText).name());
    for (QPushButton* b : std::as_const(frames_))
        b->setStyleSheet(style);
}

// Makes a slider bound to one double of StudioSettings, named by a member pointer, so length, size
// and zoom share the same undo and write logic.
LookSlider* StudioPage::studioSlider(double StudioSettings::*field, double minimum, double maximum, double resolution,
                                     const QString& small, const QString& large)
{
    auto* s = new LookSlider(minimum, maximum, resolution, small, large);
    // The whole drag goes back to the value from before it.
    connect(s, &LookSlider::editingBegan, this, [this] { model_.setUndoPreset(model_.snapshot(kPreviousLook)); });
    connect(s, &LookSlider::edited, this, [this, field](double v) {
        // edited fires at every step of a drag, so no snapshot is taken here; that happened at
        // editingBegan. The field is replaced in a copy and the whole struct goes back to the
        // model.
        StudioSettings copy = model_.studio();
        copy.*field = v;
        model_.setStudio(copy);
    });
    return s;
}

void StudioPage::scheduleRefresh()
{
    if (refreshQueued_)
        return;
    refreshQueued_ = true;
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

void StudioPage::refresh()
{
    refreshQueued_ = false;
    const StudioSettings& s = model_.studio();
    const CharmCatalog& catalog = model_.catalog();
    const CharmDefinition current = catalog.definition(model_.selectedCharm());

    preview_->updateCharm(current, model_);
    ritualButton_->setPlainText(current.ritualTitle);

    QList<CordStyle> charms;
    for (const CharmDefinition& c : catalog.charms())
        charms << CordStyle{c.id.rawValue, c.name};
    showChoices(charmPicker_, charms, model_.selectedCharm().rawValue);

    if (initials_->text() != s.tag)
        initials_->setText(s.tag);

    const QString style = s.cordStyle.value_or(QString(BuiltInCord::defaultId()));
    showChoices(stylePicker_, model_.cordStyles(), style);
    colourRow_->setVisible(drawnInStudioColour(style));
    for (SwatchButton* swatch : swatches_)
        swatch->setSelected(swatch->index() == s.cord);

    length_->show(s.length);
    position_->show(model_.anchorFraction());
    size_->show(s.size);
    zoom_->show(s.zoom);

    const bool hasPhoto = s.photoID.has_value();
    choose_->setVisible(!hasPhoto);
    photoRows_->setVisible(hasPhoto);
    for (QPushButton* b : frames_)
        b->setChecked(b->property("shape").toString() == s.shape);
    wearLocket_->setVisible(model_.selectedCharm() != photoCharmID);
    crop_->update();
    errorLabel_->setText(error_);
    errorLabel_->setVisible(!error_.isEmpty());

    saved_->header()->setText(tr("Saved looks · %1 of 3").arg(model_.presets().size()));
    rebuildLooks();
    saveRow_->setVisible(model_.presets().size() < kMaxLooks);

    undo_->setEnabled(model_.undoPreset().has_value());
}

void StudioPage::rebuildLooks()
{
    // Rows are rebuilt on every refresh: the emoji and the locket picture of a look come from the store.
    while (QLayoutItem* item = looksColumn_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const CharmPreset& look : model_.presets()) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("LookRow"));
        row->setProperty("lookId", look.id.toString());
        auto* r = new QHBoxLayout(row);
        r->setContentsMargins(0, 0, 0, 0);
        r->setSpacing(10);
        auto* art = new CharmArtwork(clock_);
        art->setFixedSize(22, 30);
        art->setCharm(model_.catalog().definition(look.charm), model_);
        r->addWidget(art);
        auto* name = new QLabel(look.name);
        name->setTextFormat(Qt::PlainText);
        r->addWidget(name);
        r->addStretch(1);
        auto* wear = pushButton(tr("Wear"));
        wear->setObjectName(QStringLiteral("Wear"));
        r->addWidget(wear);
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("Remove"));
        remove->setAutoRaise(true);
        remove->setIcon(symbolIcon(QStringLiteral("xmark.circle.fill"), 14));
        remove->setToolTip(tr("Remove this look"));
        remove->setAccessibleName(tr("Remove this look"));
        r->addWidget(remove);
        looksColumn_->addWidget(row);
        const CharmPreset chosen = look;
        connect(wear, &QPushButton::clicked, this, [this, chosen] { model_.apply(chosen); });
        const QUuid id = look.id;
        connect(remove, &QToolButton::clicked, this, [this, id] {
            QList<CharmPreset> kept;
            for (const CharmPreset& p : model_.presets())
                if (p.id != id)
                    kept << p;
            model_.setPresets(kept);
        });
    }
}

// The rows are taken from the layout as it stands. The pointers are valid until the next refresh,
// which deletes and rebuilds every row.
QList<QWidget*> StudioPage::lookRows() const
{
    QList<QWidget*> rows;
    for (int i = 0; i < looksColumn_->count(); ++i)
        if (QWidget* w = looksColumn_->itemAt(i)->widget())
            rows << w;
    return rows;
}

void StudioPage::undo()
{
    model_.undoStudio();
}

// With two files dropped, the first is used; with a web address first and a file second, the
// result is empty. The file type is not checked here.
std::optional<QString> StudioPage::droppedPhoto(const QList<QUrl>& urls)
{
    // Only the first item counts, and only a file on this computer.
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return std::nullopt;
    return urls.first().toLocalFile();
}

QString StudioPage::photoFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return !pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
}

void StudioPage::choosePhoto()
{
    const QString folder = photoFolder();
    const QString path =
        chooser_ ? chooser_(folder)
                 : QFileDialog::getOpenFileName(this, tr("Choose a photo"), folder, tr("Photos (*.jpg *.jpeg *.png)"));
    if (!path.isEmpty())
        importPhoto(path);
}

void StudioPage::importPhoto(const QString& path)
{
    // Decoding a large photo takes long: it runs on a worker, and the watcher dies with the page, so a late
    // result reaches no page that is gone.
    auto* watcher = new QFutureWatcher<ImportResult>(this);
    // A count and not a flag, since a second import can start before the first ends. Each result
    // is applied as it finishes, so the last to finish determines the photo, whichever was chosen
    // last.
    ++running_;
    connect(watcher, &QFutureWatcher<ImportResult>::finished, this, [this, watcher] {
        const ImportResult result = watcher->result();
        watcher->deleteLater();
        --running_;
        finishImport(result.id, result.error);
    });
    // The future is set after the connection, so that a very quick import cannot finish unnoticed.
    // The worker captures only the path and touches neither page nor model; PhotoImportError is
    // turned into text there, and the result is handled back on the page's own thread.
    watcher->setFuture(QtConcurrent::run([path] {
        try {
            return ImportResult{PhotoStore::importPhoto(path), {}};
        } catch (const PhotoImportError& e) {
            return ImportResult{{}, e.description()};
        }
    }));
}

void StudioPage::finishImport(const QString& id, const QString& error)
{
    if (id.isEmpty()) {
        error_ = error;
    } else {
        model_.setUndoPreset(model_.snapshot(kPreviousLook));
        StudioSettings copy = model_.studio();
        copy.photoID = id;
        copy.zoom = 1;
        copy.cropX = 0.5;
        copy.cropY = 0.5;
        copy.sanitize(model_.cordStyles());
        model_.setStudio(copy);
        model_.setSelectedCharm(photoCharmID);
        error_.clear();
    }
    scheduleRefresh();
    emit importEnded();
}

void StudioPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // The page's own values start again each time it is shown.
    lookName_->setText(defaultLookName);
    error_.clear();
    // The preview takes the counter as it starts, so the first press already performs the ritual.
    ritual_ = 0;
    preview_->startRitualCount(ritual_);
    dropping_ = false;
    static_cast<DropFrame*>(dropFrame_)->shown = false;
    refresh();
}

bool StudioPage::eventFilter(QObject* watched, QEvent* event)
{
    // Ctrl+Z is the look's undo also while a text field has the focus.
    if (event->type() == QEvent::ShortcutOverride && (watched == initials_ || watched == lookName_)) {
        if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Undo)) {
            // Returning true keeps the event from the text field, which would otherwise claim the
            // keys for its own undo. Left ignored, the key press goes on to the page's shortcut.
            event->ignore();
            return true;
        }
    }
    if (watched != preview_)
        return QWidget::eventFilter(watched, event);
    auto* frame = static_cast<DropFrame*>(dropFrame_);
    switch (event->type()) {
    case QEvent::Resize:
        // The frame is in no layout, so it has to follow the preview's size here. The event then
        // passes on to the preview as usual.
        frame->setGeometry(preview_->rect());
        break;
    case QEvent::DragEnter: {
        auto* e = static_cast<QDragEnterEvent*>(event);
        // Any URL is enough to accept the drag and show the border; whether the first one is a
        // local file is decided at the drop.
        if (e->mimeData()->hasUrls()) {
            e->acceptProposedAction();
            dropping_ = frame->shown = true;
            frame->update();
        }
        return true;
    }
    case QEvent::DragMove:
        static_cast<QDragMoveEvent*>(event)->acceptProposedAction();
        return true;
    case QEvent::DragLeave:
        dropping_ = frame->shown = false;
        frame->update();
        return true;
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        e->acceptProposedAction();
        // A drop is not followed by a DragLeave, so the border has to be taken down here as well,
        // even if the dropped item turns out to be unusable.
        dropping_ = frame->shown = false;
        frame->update();
        if (const std::optional<QString> path = droppedPhoto(e->mimeData()->urls()))
            importPhoto(*path);
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace velmora
