#pragma once

#include "fx/CharmEffects.hpp"
#include "overlay/CharmPhysics.hpp"
#include "services/CatalogDocument.hpp"
#include "services/CharmDefinition.hpp"
#include "services/StudioSettings.hpp"

#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QTransform>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

class AudioEngine;
class CharmCatalog;

// Draws one hung charm: its cord, its art with depth and extras, and its effects' show; answers where the art
// lies and whether a point touches it. Never receives mouse events: the overlay's interaction view and the
// live preview take them. Main thread only.
class CharmCanvasView : public QWidget {
public:
    // Where the canvas gets its charms, art, cords, effect descriptions and sounds: the application's catalog,
    // asset provider, sound setting and output from its owner, anything for tests and previews.
    struct Sources {
        std::function<CharmDefinition(const CharmID&)> definition;
        // The charm's art when its file is on disk.
        std::function<std::optional<QImage>(const CharmDefinition&, qint64 colorCycle)> loadedArt;
        // The art, else a stand-in picture; never null.
        std::function<QImage(const CharmDefinition&, qint64 colorCycle)> art;
        std::function<QList<BeadCord>()> cords;
        std::function<std::optional<QImage>(const BeadCord&)> bead;
        std::function<std::optional<QJsonObject>(const CharmID&)> effects;
        // The local file of an effect sound by name (may start its download); none: no effect sounds.
        std::function<std::optional<QUrl>(const QString&)> soundURL;
        // The user's sound setting; none: no effect sounds.
        std::function<bool()> soundEnabled;
        // Where the effect sounds play; none: nowhere.
        std::shared_ptr<AudioEngine> audio;

        // The catalog's charms, art, cords, effects and sound files (the setting and output are the owner's).
        // The catalog lives longer than every canvas that reads it.
        static Sources from(CharmCatalog& catalog);
    };

    CharmCanvasView(QWidget* parent, Sources sources);
    ~CharmCanvasView() override;

    // The simulation; owners and the effects mutate it in place.
    CharmPhysics physics;

    const CharmDefinition& charm() const { return charm_; }
    // A charm with another id hands the new id to the effects.
    void setCharm(CharmDefinition charm);

    // Created on first read, then told the current charm.
    CharmEffects& effects();
    // What effects read and kick on this canvas, through closures that hold it without owning it
    // (overlay/CanvasEffectHosts).
    CharmEffects::Hosts effectsHosts();
    // The sound setting, files and output the canvas's sources name.
    FxSounds::Services effectsSounds() const;

    QString customEmoji = QStringLiteral("\U0001F340");
    StudioSettings studio;
    std::optional<QImage> photoImage;
    qint64 colorCycle = 0;
    qint64 darumaEyes = 0;
    // Written by every charm drawing: true when it found no art.
    bool waitingForArt = false;
    // The part of the canvas that is on screen and clear of panels (canvas points); none: the whole view.
    // The effects keep their flights inside it.
    std::optional<QRectF> visibleArea;

    // For a screen without compositing: no soft shadows, and every pixel opaque in its own colour or clear,
    // so that a 1-bit window shape of the drawn pixels shows the charm as it is.
    bool solid = false;
    static constexpr int solidThreshold = 128;
    // After each solid paint: the repainted area and the drawn pixels within it (canvas points).
    std::function<void(const QRect& area, const QRegion& drawn)> solidPainted;

    // The canvas point of the art point at fractions (fx, fy) of the art rectangle.
    QPointF artPoint(double fx, double fy);
    // Whether a canvas point lies on the charm's visible pixels or within `margin` points of one.
    bool touches(QPointF point, double margin);

    // The charm's art, absent while its file is not on disk.
    std::optional<QImage> currentImage();
    // The art's rectangle in the body frame; nullopt when the geometry is not finite.
    std::optional<QRectF> artRect(const QImage& image);
    QImage emojiImage();

    // One frame: cord, charm, then the show, into a painter in canvas coordinates.
    void drawFrame(QPainter& painter, const QRectF& dirty);

    // Where the next paint changes the canvas when only the ambience moves: where it draws now together with
    // where the last paint drew it (canvas points; empty when it draws nothing). The next paint then draws it
    // at this same moment. None when more than the ambience may have changed since that paint (the charm, its
    // cord or its look), when the ambience reshapes the art (a blown-out flame, rays), while a show plays and
    // on a screen without compositing: the caller then repaints the whole box.
    std::optional<QRect> ambienceDamage();
    // The area a still charm's cord (and body, unless the ambience recolours it) is drawn once for, then reused
    // while only the ambience moves (canvas points, null while none is kept).
    QRect stillLayerArea() const { return stillLayer_.isNull() ? QRect() : stillLayerArea_; }

    const Sources& sources() const { return sources_; }

    // Lets go of every picture made for drawing (resampled layers, composites, the still layer, the emoji);
    // the next paint makes what it needs again. For a canvas that leaves the screen for a while.
    void releasePictures();
    // Bytes of those pictures now held.
    qsizetype picturesBytes() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct ScaledLayer {
        QImage image;   // device pixels, cropped to the layer's visible pixels
        QPointF offset; // of the crop within the art rectangle, in points
    };

    void drawRope(QPainter& painter);
    void drawBeads(QPainter& painter, const QPainterPath& path, const BeadCord& cord);
    void drawCharm(QPainter& painter, const QRectF& dirty);
    void drawScarabWings(QPainter& painter, const QRectF& art);
    void drawSheen(QPainter& painter, const ScaledLayer& layer, const QRectF& art);
    void drawDarumaEyes(QPainter& painter, const QRectF& art);
    void drawBeads(QPainter& painter, double top);
    void drawTag(QPainter& painter);
    const std::vector<ScaledLayer>& scaledLayers(const QImage& image, const QRectF& art, double dpr);

    // Everything the cord and the body are drawn from, compared exactly: equal keys draw equal pixels.
    struct StillKey {
        qint64 image = 0, bead = 0, eyes = 0, cycle = 0;
        double ratio = 0, x = 0, y = 0, angle = 0, yaw = 0, size = 0, massY = 0, ritual = 0;
        std::vector<double> rope;
        QSize canvas;
        QString charm;
        StudioSettings studio;
        QList<BeadCord> cords;
        bool solid = false;
        bool operator==(const StillKey&) const = default;
    };
    std::optional<StillKey> stillKey();
    // The frame the ambience draws in: the body transform, the art rectangle there and the squash.
    struct AmbienceFrame {
        QTransform body;
        QRectF art;
        double cosYaw = 1;
    };
    std::optional<AmbienceFrame> ambienceFrame();
    // Where the ambience draws at its clock's time, canvas points; null when nowhere.
    QRectF ambienceBounds(const AmbienceFrame& frame);
    // The box a still charm's paint must cover: the box the frame loop repaints for a charm with an ambience.
    QRect stillArea() const;
    // The still charm from its kept layer with the ambience over it; false when that cannot be used here.
    bool paintStill(QPainter& painter, const QRegion& region, const std::optional<StillKey>& key);
    void notePainted(const QRegion& region, const std::optional<StillKey>& key);

    Sources sources_;
    CharmDefinition charm_;
    std::unique_ptr<CharmEffects> effects_;
    std::optional<std::pair<QString, QImage>> emojiCache_;

    // The depth layers resampled to the art's size on screen, for the art image they were made from.
    qint64 scaledKey_ = 0;
    QSize scaledSize_;
    double scaledRatio_ = 0;
    std::vector<ScaledLayer> scaled_;

    // Everything the body-frame composite and its shadow are made from (the art rectangle and the depth
    // copies follow from these), compared exactly.
    struct CompositeKey {
        qint64 image = 0;
        double ratio = 0, size = 0, massY = 0, yaw = 0, angle = 0, ritual = 0;
        QString charm, tag;
        qint64 eyes = 0;
        bool solid = false;
        bool operator==(const CompositeKey&) const = default;
    };
    // The last frame's composite laid over its shadow, and where that picture's corner lies from the
    // composite's, for the frame key it was made for (none when it must not be reused).
    std::optional<CompositeKey> compositeKey_;
    QImage composite_;
    // With `compositeSplit_` the ambience only recolours the art: `composite_` is then the darkened body,
    // `shadowed_` its shadow alone, and `lit_` the frame's finished composite drawn over that shadow.
    bool compositeSplit_ = false;
    QImage lit_;
    QImage shadowed_;
    QPointF shadowedOrigin_;

    // What the last paint drew: the still key of its cord and body (none when it did not cover them all) and
    // where its ambience lay; the moment the next paint draws the ambience at.
    std::optional<StillKey> paintedKey_;
    QRectF paintedAmbience_;
    std::optional<double> frameClock_;
    // The still charm's cord and body drawn once (device pixels, cropped to what is drawn), for its key.
    std::optional<StillKey> stillLayerKey_;
    QImage stillLayer_;
    QRect stillLayerArea_;
    QPoint stillLayerOffset_;          // of the crop within the area, device pixels
    bool stillLayerHoldsBody_ = false; // else the cord alone
    bool stillPass_ = false;           // drawing that layer: the ambience is left out
};

} // namespace velmora
