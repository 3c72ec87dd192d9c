#pragma once

#include "ui/PanelButton.hpp"

#include "services/StudioSettings.hpp"

#include <QAbstractButton>
#include <QString>
#include <QSlider>
#include <QWidget>

#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class QHBoxLayout;
class QToolButton;
class QVBoxLayout;

namespace velmora {

class AppModel;
class SwayClock;
struct ViewServices;
class ArtHang;
class CropEditor;
class FormSection;
class LiveCharm;

class LookSlider;

// The track of a LookSlider: screen readers hear the number it sets (248 points, a zoom of 1.5), not the
// track's step count.
class LookTrack : public QSlider {
    Q_OBJECT
public:
    explicit LookTrack(const LookSlider* row);
    const LookSlider* row() const { return row_; }

private:
    const LookSlider* row_;
};

// A slider row of the studio over one number, between a small and a large end icon. A whole drag is one edit;
// so is each keyboard or wheel step. Writes go through the owner's callbacks.
class LookSlider : public QWidget {
    Q_OBJECT
public:
    LookSlider(double minimum, double maximum, double resolution, const QString& small, const QString& large,
               QWidget* parent = nullptr);

    QSlider* slider() const { return slider_; }
    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }
    double value() const;
    // Shows a value without reporting it.
    void show(double value);
    // The value the slider's position stands for.
    double valueAt(int position) const;
    int positionOf(double value) const;

signals:
    void editingBegan();
    void edited(double value);

private:
    QSlider* slider_;
    double minimum_, maximum_, resolution_;
    bool showing_ = false;
};

// One of the six cord colours.
class SwatchButton : public QAbstractButton {
    Q_OBJECT
public:
    SwatchButton(qint64 index, QWidget* parent = nullptr);
    qint64 index() const { return index_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    // The margin around the swatch and its selection ring that holds the focus ring.
    static constexpr int ringRoom = 4;
    QSize sizeHint() const override { return {26 + 2 * ringRoom, 26 + 2 * ringRoom}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 index_;
    bool selected_ = false;
};

// The Studio page: a live preview of the hung charm that takes a dropped photo, beside the form that shapes
// the look (charm, initials, cord, size, the photo locket, saved looks) with one step of undo.
class StudioPage : public QWidget {
    Q_OBJECT
public:
    static inline const QString defaultLookName = QStringLiteral("My little ritual");

    StudioPage(AppModel& model, const ViewServices& services, QWidget* parent = nullptr);
    ~StudioPage() override;

    // Imports a local photo file off the main thread; the look changes when it is in.
    void importPhoto(const QString& path);
    // Asks for a JPEG or PNG file and imports it.
    void choosePhoto();
    // What choosePhoto asks, given the folder it opens in; empty text for a cancel. Defaults to the file dialog.
    void setPhotoChooser(std::function<QString(const QString& folder)> chooser) { chooser_ = std::move(chooser); }
    // The folder the photo dialog opens in: the user's pictures folder, else the home folder.
    static QString photoFolder();
    // Whether a drop of these addresses is taken: its first one is a local file.
    static std::optional<QString> droppedPhoto(const QList<QUrl>& urls);
    void undo();

    const QString& error() const { return error_; }
    bool dropping() const { return dropping_; }
    int ritual() const { return ritual_; }
    bool importing() const { return running_ > 0; }

    LiveCharm* preview() const { return preview_; }
    QPushButton* ritualButton() const { return ritualButton_; }
    QComboBox* charmPicker() const { return charmPicker_; }
    // Why the charm chosen in the picker did not come to the desktop; hidden when it did.
    QLabel* hangNote() const { return hangNote_; }
    QLineEdit* initialsField() const { return initials_; }
    QComboBox* stylePicker() const { return stylePicker_; }
    QWidget* colourRow() const { return colourRow_; }
    const QList<SwatchButton*>& swatches() const { return swatches_; }
    LookSlider* lengthSlider() const { return length_; }
    LookSlider* positionSlider() const { return position_; }
    LookSlider* sizeSlider() const { return size_; }
    LookSlider* zoomSlider() const { return zoom_; }
    const QList<QPushButton*>& frameButtons() const { return frames_; }
    CropEditor* cropEditor() const { return crop_; }
    QPushButton* chooseButton() const { return choose_; }
    QPushButton* wearLocketButton() const { return wearLocket_; }
    QWidget* photoRows() const { return photoRows_; }
    QLabel* errorLabel() const { return errorLabel_; }
    FormSection* savedSection() const { return saved_; }
    QWidget* saveRow() const { return saveRow_; }
    QLineEdit* lookNameField() const { return lookName_; }
    QPushButton* saveButton() const { return saveButton_; }
    // The saved looks' rows, in list order, with their "Wear" and remove buttons.
    QList<QWidget*> lookRows() const;
    QToolButton* undoButton() const { return undo_; }
    // Hands the undo button to the window's title row and drops the page's own bar; the page still drives it.
    QToolButton* releaseUndo();

signals:
    // An import ended, refused or not.
    void importEnded();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The page's parts, top to bottom: each lays out its rows, names them and connects them.
    void buildUndoBar(QVBoxLayout* outer);
    void buildPreview(QHBoxLayout* columns);
    QVBoxLayout* buildForm(QHBoxLayout* columns); // the scrolling column the sections stack in
    void buildCharmSection(QVBoxLayout* form);
    void buildCordSection(QVBoxLayout* form);
    void buildSizeSection(QVBoxLayout* form);
    void buildPhotoSection(QVBoxLayout* form);
    void buildLooksSection(QVBoxLayout* form);
    void followModel();
    void scheduleRefresh();
    void refresh();
    void styleFrames();
    void rebuildLooks();
    void finishImport(const QString& id, const QString& error);
    LookSlider* studioSlider(double StudioSettings::*field, double minimum, double maximum, double resolution,
                             const QString& small, const QString& large);

    AppModel& model_;
    SwayClock& clock_;
    QString error_;
    bool dropping_ = false;
    int ritual_ = 0;
    int running_ = 0;
    bool refreshQueued_ = false;
    std::function<QString(const QString&)> chooser_;

    LiveCharm* preview_;
    QWidget* dropFrame_;
    PanelButton* ritualButton_;
    QComboBox* charmPicker_;
    QLabel* hangNote_;
    ArtHang* artHang_;
    QLineEdit* initials_;
    QComboBox* stylePicker_;
    QWidget* colourRow_;
    QList<SwatchButton*> swatches_;
    LookSlider* length_;
    LookSlider* position_;
    LookSlider* size_;
    LookSlider* zoom_;
    QList<QPushButton*> frames_;
    CropEditor* crop_;
    QPushButton* choose_;
    QPushButton* replace_;
    QPushButton* wearLocket_;
    QWidget* photoRows_;
    QLabel* errorLabel_;
    FormSection* saved_;
    QVBoxLayout* looksColumn_;
    QWidget* saveRow_;
    QLineEdit* lookName_;
    QPushButton* saveButton_;
    QToolButton* undo_;
    QHBoxLayout* bar_ = nullptr;
    QList<QUuid> shownLooks_;
};

} // namespace velmora
