#pragma once

#include "models/CharmDefinition.hpp"
#include "ui/DownloadingArt.hpp"

#include <QAbstractButton>
#include <QList>
#include <QScrollArea>

#include <functional>

class QHBoxLayout;

namespace velmora {

class CharmPicture;
class SpringMotion;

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

    CharmTile(const CharmDefinition& charm, QWidget* parent = nullptr);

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
// animation, so that the selected tile is centred; the wheel scrolls it sideways.
class CharmStrip : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int stripHeight = 72;

    explicit CharmStrip(QWidget* parent = nullptr);

    // Rebuilds the tiles; `art` gives a tile's art source, `emoji` the emoji charm's text.
    void setCharms(const QList<CharmDefinition>& charms, const QString& emoji,
                   const std::function<DownloadingArt::ImageSource(const CharmDefinition&)>& art);
    void setSelected(const CharmID& selected, bool animated);
    void setEmoji(const QString& emoji);
    void reloadArt();

    const QList<CharmTile*>& tiles() const { return tiles_; }
    CharmTile* tile(const CharmID& id) const;
    // Scrolls so the selected tile is centred; nothing when no tile is selected.
    void centreSelected();

signals:
    void tilePressed(const velmora::CharmID& id);

protected:
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QWidget* content_;
    QHBoxLayout* row_;
    QList<CharmTile*> tiles_;
    CharmID selected_;
};

} // namespace velmora
