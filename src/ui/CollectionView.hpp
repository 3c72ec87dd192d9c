#pragma once

#include "services/CharmDefinition.hpp"

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;

namespace velmora {

class AppModel;
class ArtHang;
class CharmArtwork;
class CharmCatalog;
class LiveCharm;
class PanelButton;
class SpringMotion;
class SwayClock;
struct ViewServices;

// Whether `text` contains `search`, compared as the user reads them: case-insensitive, canonically equivalent
// forms equal, diacritics kept, and a match only between user-perceived characters (a part of an emoji
// sequence or a letter without its combining mark does not match).
bool textContains(const QString& text, const QString& search);

// One card of the collection grid: the charm's picture, its name, NEW and "on desktop" marks, ringed while it
// is the current one. A click browses the charm, a double click hangs it.
class CharmCard : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int artHeight = 118;
    static constexpr int inset = 12;
    static constexpr int spacing = 8;
    static constexpr double radius = 16;
    static constexpr double springResponse = 0.5;
    static constexpr double springDamping = 0.85;
    // How far a card's soft shadow reaches beyond it.
    static constexpr int shadowReach = 28;

    explicit CharmCard(SwayClock& clock, QWidget* parent = nullptr);

    void setCharm(const CharmDefinition& charm, const AppModel& model);
    // A change of the current flag moves the ring, shadow and scale with a spring when `animated` (and Reduce
    // Motion is off); a card handed to another charm jumps.
    void setFlags(bool current, bool hung, bool isNew, bool animated = false);
    // 0 = a plain card, 1 = the current one's look; overshoots while it settles.
    double emphasis() const;
    const CharmID& charmId() const { return id_; }
    bool isCurrent() const { return current_; }
    bool isHung() const { return hung_; }
    CharmArtwork* artwork() const { return art_; }
    QString name() const { return name_; }
    // What screen readers hear as the card's value: "On your desktop" on the hung card, else nothing.
    QString accessibleValue() const;

    // A card's height with a name of so many lines; names wrap onto at most `maxNameLines`.
    static constexpr int maxNameLines = 3;
    static int cardHeight(int nameLines = 1);
    // The lines a name needs in a card of this width.
    static int nameLinesFor(const QString& name, int cardWidth);
    void setNameLines(int lines);
    int nameLines() const { return nameLines_; }
    // The whole name is shown: it needs no more lines than the card gives it.
    bool nameFits() const { return nameLinesFor(name_, width()) <= nameLines_ && nameFitsWords(); }
    // The card's rounded shape in its own coordinates, scaled with its emphasis.
    QRectF shapeRect() const;

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CharmID id_;
    QString name_;
    CharmArtwork* art_;
    SpringMotion* emphasis_;
    bool current_ = false;
    bool hung_ = false;
    bool new_ = false;
    int nameLines_ = 1;
    bool nameFitsWords() const;
};

// The lazy grid of cards: cards exist only for the rows in view (and one row either side) and are handed on
// to other charms as the grid scrolls, so a catalog of any size costs only a screenful of cards.
class CardGrid : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int columns = 3;
    static constexpr int gap = 12;
    static constexpr int margin = 20;

    // The cards' empty cords sway to `clock`.
    CardGrid(AppModel& model, SwayClock& clock, QWidget* parent = nullptr);

    void setCharms(const QList<CharmDefinition>& charms);
    // Current, hung and new flags and pictures again.
    void refreshCards();
    void reloadArt();
    std::function<CharmID()> currentId;

    // The card shown for the charm at this index; null when it is out of view.
    CharmCard* cardAt(int index) const { return cards_.value(index, nullptr); }
    QList<CharmCard*> visibleCards() const;
    QRect cardRect(int index) const;
    // The lines every card gives its name: as many as the longest name needs at the cards' width.
    int nameLines() const { return nameLines_; }

signals:
    void cardClicked(const velmora::CharmID& id);
    void cardDoubleClicked(const velmora::CharmID& id);
    void moveRequested(int offset);
    void hangRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Tells screen readers the current card took the focus, once per change while the grid has the focus.
    void announceCurrent();
    void layoutContent();
    void fill();
    void bind(CharmCard* card, int index);
    void paintShadows(QPainter& painter) const;

    AppModel& model_;
    SwayClock& clock_;
    QWidget* content_;
    QList<CharmDefinition> charms_;
    QHash<int, CharmCard*> cards_;
    QList<CharmCard*> spare_;
    int nameLines_ = 1;
    CharmID announced_;
};

// The collection page: one drawer, or the sidebar search's results over all charms, as a grid of cards beside
// the detail pane of the current charm with its live preview. It changes the desktop charm only through the
// model and the visibility notification.
class CollectionView : public QWidget {
    Q_OBJECT
public:
    static constexpr int detailWidth = 310;
    static constexpr int previewHeight = 290;

    CollectionView(AppModel& model, const ViewServices& services, std::function<void()> openStudio,
                   QWidget* parent = nullptr);

    // The page's inputs from the window; a change of drawer drops the browsed charm.
    void setDrawer(const QString& drawer);
    void setSearch(const QString& search);
    // The page's own state from the start again, as a page that the window shows anew.
    void startAgain();
    const QString& drawer() const { return drawer_; }

    // Derived as the page shows them.
    static QList<CharmDefinition> charmsFor(const QList<CharmDefinition>& all, const QString& drawer,
                                            const QString& search);
    static std::optional<int> currentIndex(const QList<CharmDefinition>& charms, const std::optional<CharmID>& browsing,
                                           const CharmID& selected);
    // The index a key step lands on; nothing when the key is not handled.
    static std::optional<int> moveTarget(int count, std::optional<int> current, int offset);

    const QList<CharmDefinition>& charms() const { return charms_; }
    std::optional<CharmDefinition> current() const;
    const std::optional<CharmID>& browsing() const { return browsing_; }
    int ritual() const { return ritual_; }

    // Actions of the page.
    void browse(const CharmID& id);
    bool move(int offset);
    void hang(const CharmDefinition& charm);
    void suggest();

    CardGrid* grid() const { return grid_; }
    LiveCharm* preview() const { return preview_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* originLabel() const { return origin_; }
    QLabel* storyLabel() const { return story_; }
    QLineEdit* emojiField() const { return emoji_; }
    QPushButton* photoButton() const { return photo_; }
    PanelButton* hangButton() const { return hang_; }
    // Why the charm just hung did not come to the desktop; hidden when it did.
    QLabel* hangNote() const { return hangNote_; }
    PanelButton* ritualButton() const { return ritualButton_; }
    QPushButton* suggestButton() const { return suggest_; }
    QLabel* emptyLabel() const { return empty_; }
    QWidget* detailPane() const { return detail_; }

signals:
    // The suggestion sheet was asked for; the window presents it.
    void suggestionRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void refreshDetail();
    void applyScheme();
    void measureButtonRow();

    AppModel& model_;
    CharmCatalog& catalog_;
    std::function<void()> openStudio_;
    QString drawer_;
    QString search_;
    std::optional<CharmID> browsing_;
    int ritual_ = 0;
    QList<CharmDefinition> charms_;

    QStackedLayout* left_;
    QScrollArea* detailScroll_ = nullptr;
    CardGrid* grid_;
    QLabel* empty_;
    QWidget* detail_;
    LiveCharm* preview_;
    QLabel* name_;
    QLabel* origin_;
    QLabel* story_;
    QLineEdit* emoji_;
    QPushButton* photo_;
    PanelButton* hang_;
    QLabel* hangNote_;
    ArtHang* artHang_;
    PanelButton* ritualButton_;
    QPushButton* suggest_;
    // The row of the two buttons; it stands them side by side or stacks them by its width alone.
    QLayout* buttonRow_ = nullptr;
};

} // namespace velmora
