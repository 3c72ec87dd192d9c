#pragma once

#include "services/CharmDefinition.hpp"
#include "ui/DownloadingArt.hpp"

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QMap>
#include <QScrollArea>

#include <functional>

namespace velmora {

class CharmPicture;
class SpringMotion;
class SwayClock;

// One charm of the panel's strip: its picture on a rounded tile, filled with the stage gradient and ringed
// in rose while it is the selected one. A press only reports the charm; the selection comes from the owner.
class CharmTile : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr QSize tileSize{52, 64};
    static constexpr double radius = 12;
    static constexpr double ringWidth = 2;
    static constexpr double springResponse = 0.5;
    static constexpr double springDamping = 0.85;

    CharmTile(SwayClock& clock, const CharmDefinition& charm, QWidget* parent = nullptr);

    // Hands the tile to another charm as the strip scrolls.
    void setCharm(const CharmDefinition& charm);
    const CharmID& charmId() const { return id_; }
    CharmPicture* picture() const { return picture_; }

    bool isSelected() const { return isChecked(); }
    // The ring and fill follow with the selection spring, or jump when `animated` is false.
    void setSelected(bool selected, bool animated);
    // 0 = plain tile, 1 = selected look; overshoot is possible while it moves.
    double selection() const;
    bool isMoving() const;

    QSize sizeHint() const override { return tileSize; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;

private:
    CharmID id_;
    CharmPicture* picture_;
    SpringMotion* selection_;
};

// The horizontal strip of every charm, without scroll bars. Each time it comes on screen it scrolls, without
// animation, so that the selected tile is centred; the wheel scrolls it sideways. Tiles exist only for the
// stretch in view (and a few either side) and are handed on to other charms as it scrolls.
class CharmStrip : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int stripHeight = 72;

    // The tiles' empty cords sway to `clock`.
    explicit CharmStrip(SwayClock& clock, QWidget* parent = nullptr);

    // Rebuilds the tiles; `art` gives a tile's art source, `emoji` the emoji charm's text.
    void setCharms(const QList<CharmDefinition>& charms, const QString& emoji,
                   const std::function<DownloadingArt::ImageSource(const CharmDefinition&)>& art);
    void setSelected(const CharmID& selected, bool animated);
    void setEmoji(const QString& emoji);
    void reloadArt();

    static constexpr int spareTiles = 4; // built beyond each end of the view

    // The tiles built now, in strip order.
    QList<CharmTile*> tiles() const;
    // The tile of a charm, built when it is not; null when no charm has this id.
    CharmTile* tile(const CharmID& id);
    // Where the tile of the i-th charm lies in the strip's content.
    static QRect tileRect(int index);
    // Scrolls so the selected tile is centred; nothing when no tile is selected.
    void centreSelected();

signals:
    void tilePressed(const velmora::CharmID& id);

protected:
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void fill();
    CharmTile* build(int index);

    SwayClock& clock_;
    QWidget* content_;
    QList<CharmDefinition> charms_;
    QHash<QString, int> indexOf_;
    QString emoji_;
    std::function<DownloadingArt::ImageSource(const CharmDefinition&)> art_;
    QMap<int, CharmTile*> built_;
    QList<CharmTile*> spare_;
    CharmID selected_;
};

} // namespace velmora
