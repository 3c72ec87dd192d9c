#pragma once

#include "services/CatalogDocument.hpp"
#include "services/CharmDefinition.hpp"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QPushButton;
class QTimer;

namespace velmora {

class AppModel;
class ArtHang;
class CharmCatalog;
class FeaturedStage;
class PanelButton;
struct ViewServices;

// The sheet of a new drop: its title and text, the featured charms swaying on a small stage (a click hangs
// one), a chip for every drawer that received new charms, "Look around" and "Hang <first>". Each of its
// buttons closes it, a hang once the charm's art is on disk (until then a line says why it stays); the window
// marks the drop seen when it goes.
class DropSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 560;
    static constexpr int padding = 28;

    struct Chip {
        QString drawer;
        QString name;
        int count = 0;
        friend bool operator==(const Chip&, const Chip&) = default;
    };
    static QList<Chip> chips(const QList<Drawer>& drawers, const QList<CharmDefinition>& charms, const Drop& drop);
    static QList<CharmDefinition> featured(const CharmCatalog& catalog, const Drop& drop);
    // The drawer "Look around" opens.
    static QString lookAroundDrawer(const QList<Chip>& chips);
    static QString chipText(const Chip& chip);

    // A hung charm is shown through the services' bus; the sheet follows their appearance.
    DropSheet(AppModel& model, const ViewServices& services, std::function<void(const QString&)> openDrawer,
              std::function<void()> dismiss, QWidget* parent = nullptr);

    void hang(const CharmDefinition& charm);
    void lookAround();

    const QList<Chip>& shownChips() const { return chips_; }
    const QList<CharmDefinition>& shownFeatured() const { return featured_; }
    QList<QPushButton*> chipButtons() const { return chipButtons_; }
    PanelButton* lookAroundButton() const { return lookAround_; }
    PanelButton* hangButton() const { return hangFirst_; }
    // Why the charm just hung did not come to the desktop; hidden when it did.
    QLabel* hangNote() const { return hangNote_; }
    FeaturedStage* stage() const { return stage_; }
    QLabel* headline() const { return headline_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    AppModel& model_;
    CharmCatalog& catalog_;
    std::function<void(const QString&)> openDrawer_;
    std::function<void()> dismiss_;
    QList<Chip> chips_;
    QList<CharmDefinition> featured_;
    QLabel* kicker_;
    QLabel* headline_;
    QLabel* text_;
    FeaturedStage* stage_;
    QWidget* chipBox_;
    QList<QPushButton*> chipButtons_;
    PanelButton* lookAround_;
    PanelButton* hangFirst_;
    QLabel* hangNote_;
    ArtHang* artHang_;
};

// The featured row: each charm on a short cord in its share of the stage, swinging ±7° about the top of its
// cord, neighbours 1.3 rad apart; one timer while it is on screen.
class FeaturedStage : public QWidget {
    Q_OBJECT
public:
    static constexpr int stageHeight = 120;
    static constexpr double swayDegrees = 7.0;
    static constexpr double swayRate = 2.4; // rad/s
    static constexpr double phaseStep = 1.3;

    FeaturedStage(AppModel& model, QWidget* parent = nullptr);

    void setCharms(const QList<CharmDefinition>& charms);
    // The angle of the i-th figure, degrees, at a moment in seconds since the first instant of 2001.
    static double angleAt(int index, double seconds);
    // The share of the row that the i-th figure takes and answers clicks in.
    QRectF share(int index) const;
    // Where a picture hangs in a figure of the given width: the figure's frame has its origin at the top of
    // the cord, y down. The picture's loop (`loopY` of its box, at its hook column) lies at the cord's end;
    // a locket is hung 10 points smaller on every side and is not shifted to a hook.
    static QRectF pictureRect(QSizeF picture, double width, double loopY, std::optional<double> hook, bool locket);
    static constexpr int cordHeight = 18;
    static constexpr int artHeight = 86;
    static constexpr int locketInset = 10;
    // How wide a figure of a share this wide may be drawn: at its farthest sway, its picture and focus ring
    // stay inside its share (so inside the stage, and clear of its neighbours).
    static double figureWidth(double shareWidth);
    // The picture's place in a figure of that share, made smaller where its hook hangs it off its centre so
    // that it too sways inside the share with its ring.
    static QRectF fittedPicture(QSizeF picture, double shareWidth, double loopY, std::optional<double> hook,
                                bool locket);
    // How far the figure's rectangle reaches sideways from the pivot at the ends of the sway.
    static double swayReach(const QRectF& figure);
    // The short cord above the picture, in figure coordinates.
    static QRectF cordRect();
    int indexAt(QPointF point) const;
    // One button per figure over its share, for screen readers and the keyboard; the stage draws them.
    const QList<QAbstractButton*>& figureButtons() const { return figures_; }

signals:
    void charmClicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    AppModel& model_;
    QList<CharmDefinition> charms_;
    QList<QAbstractButton*> figures_;
    QTimer* frames_;
};

} // namespace velmora
