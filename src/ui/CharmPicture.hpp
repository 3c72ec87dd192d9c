#pragma once

#include "services/CharmDefinition.hpp"
#include "ui/DownloadingArt.hpp"

#include <QWidget>

class QLabel;

namespace velmora {

// A charm's small picture: the user's emoji for the emoji charm ("🍀" while it is empty), otherwise the
// catalog art through DownloadingArt, with the swaying cord while the art is not on disk.
class CharmPicture : public QWidget {
    Q_OBJECT
public:
    static inline const QString emptyEmoji = QStringLiteral("🍀");

    // The empty cord sways to `clock`.
    CharmPicture(SwayClock& clock, int emojiPixelSize, QWidget* parent = nullptr);

    // Shows `charm`; `art` is asked for its image only when the picture is first painted, and again after
    // reloadArt().
    void setCharm(const CharmDefinition& charm, const QString& emoji, DownloadingArt::ImageSource art);
    void setEmoji(const QString& emoji);
    void reloadArt();

    bool showsEmoji() const { return showsEmoji_; }
    QString emojiText() const;
    DownloadingArt* art() const { return art_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* emoji_;
    DownloadingArt* art_;
    CharmID charm_;
    bool showsEmoji_ = false;
    int emojiPixels_;
    void fitEmoji();
};

} // namespace velmora
