#pragma once

#include "services/CharmDefinition.hpp"

#include <QWidget>

namespace velmora {

class AppModel;
class CharmPicture;
class SwayClock;

// A charm's picture in the settings window: the user's emoji at 64 points for the emoji charm, the framed
// locket inset 10 points for the photo charm that has one, else the catalog art in its base colours, with the
// swaying empty cord while that is not on disk.
class CharmArtwork : public QWidget {
    Q_OBJECT
public:
    static constexpr int emojiPixels = 64;
    static constexpr int photoInset = 10;
    // The frame height the inset is made for (a collection card's picture); a smaller frame insets the locket
    // in proportion, so a saved look's 22 x 30 row still shows it.
    static constexpr int photoFrameHeight = 118;
    static double photoInsetFor(const QSize& frame);

    // The empty cord sways to `clock`.
    explicit CharmArtwork(SwayClock& clock, QWidget* parent = nullptr);

    void setCharm(const CharmDefinition& charm, const AppModel& model);
    // Asks the asset provider again, after an arrival.
    void reloadArt();

    bool showsPhoto() const { return showsPhoto_; }
    CharmPicture* picture() const { return picture_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    CharmPicture* picture_;
    bool showsPhoto_ = false;
};

} // namespace velmora
