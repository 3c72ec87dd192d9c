#pragma once

#include "ui/SuggestSheet.hpp"
#include "ui/ViewServices.hpp"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QStackedWidget;

namespace velmora {

class AppModel;
class CharmCatalog;
class CollectionView;

// The settings window's content: a sidebar with the search field, the catalog's drawers under "Collection"
// and the two pages of "Make it yours", beside the chosen page. It presents the drop sheet when the window
// comes on screen with a drop the user has not seen, and marks the drop seen when the sheet goes.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    // A drawer page (its id), the Studio or the Settings.
    struct Page {
        enum class Kind { drawer, studio, settings };
        Kind kind = Kind::studio;
        QString drawer;

        static Page ofDrawer(const QString& id) { return {Kind::drawer, id}; }
        static Page studio() { return {Kind::studio, {}}; }
        static Page settings() { return {Kind::settings, {}}; }
        bool isDrawer() const { return kind == Kind::drawer; }
        friend bool operator==(const Page& a, const Page& b)
        {
            return a.kind == b.kind && (a.kind != Kind::drawer || a.drawer == b.drawer);
        }
    };

    // The sidebar's width when the window opens, and how far the user can drag it.
    static constexpr int sidebarWidth = 210;
    static constexpr int sidebarMinWidth = 190;
    static constexpr int sidebarMaxWidth = 260;
    // The symbols of the two "Make it yours" rows.
    static inline const QString studioSymbol = QStringLiteral("paintbrush.pointed");
    static inline const QString settingsSymbol = QStringLiteral("gearshape");
    // Every drawer id the symbol table knows.
    static QStringList iconTableDrawers();

    SettingsView(AppModel& model, const ViewServices& services, QWidget* parent = nullptr);

    // The symbol of a drawer in the sidebar ("sparkles" for a drawer the table does not know).
    static QString icon(const QString& drawerId);
    // The page a change of the search text leads to.
    static std::optional<Page> pageAfterSearch(const std::optional<Page>& page, const QString& search);
    // The title of the detail column.
    static QString title(const std::optional<Page>& page, const QString& search, const CharmCatalog& catalog);

    const std::optional<Page>& page() const { return page_; }
    void setPage(const std::optional<Page>& page);
    const QString& search() const { return search_; }
    void setSearch(const QString& text);
    // The drop sheet's "open this drawer": closes the sheet, empties the search and shows the drawer.
    void openDrawer(const QString& id);

    QLineEdit* searchField() const { return searchField_; }
    QListWidget* sidebar() const { return sidebar_; }
    QWidget* sidebarColumn() const { return side_; }
    QLabel* titleLabel() const { return title_; }
    CollectionView* collection() const { return collection_; }
    QWidget* studioPage() const { return studio_; }
    QWidget* generalPage() const { return general_; }
    QDialog* dropSheet() const { return dropSheet_; }
    QDialog* suggestSheet() const { return suggestSheet_; }
    QWidget* currentPage() const;
    bool showingDrop() const { return dropSheet_ && dropSheet_->isVisible(); }
    // The sidebar row of a drawer; null when the catalog has no such drawer.
    QListWidgetItem* drawerRow(const QString& id) const { return rows_.value(id, nullptr); }
    bool drawerRowHasBadge(const QString& id) const;
    // The row wears the focus ring (the list has the keyboard's focus and the row is its current one).
    bool sidebarRowShowsFocus(const QListWidgetItem* item) const;

    // Presents the sheets (the window does it itself on appearance and on "Suggest one").
    void presentDrop();
    void presentSuggestion();
    // Where the suggestion sheet hands its message (the desktop's mail and browser unless set).
    void setFeedbackServices(Feedback::Services services) { feedback_ = std::move(services); }
    // Runs `then` on the event loop once `window` is on screen (after whatever its opener does right after
    // showing it); nothing once `context` is gone.
    static void whenExposed(QWidget* window, QObject* context, std::function<void()> then);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildSidebar();
    void refreshBadges();
    void fitRows();
    void syncSidebar();
    void showPage();
    void applyScheme();
    void refreshFocusRing();

    AppModel& model_;
    ViewServices services_;
    CharmCatalog& catalog_;
    std::optional<Page> page_;
    QString search_;
    bool syncing_ = false;

    QWidget* side_ = nullptr;
    QWidget* undo_ = nullptr;
    QLineEdit* searchField_;
    QListWidget* sidebar_;
    QLabel* title_;
    QStackedWidget* pages_;
    CollectionView* collection_;
    QWidget* studio_;
    QWidget* general_;
    QListWidgetItem* studioRow_ = nullptr;
    QListWidgetItem* settingsRow_ = nullptr;
    QHash<QString, QListWidgetItem*> rows_;
    QPointer<QDialog> dropSheet_;
    QPointer<QDialog> suggestSheet_;
    std::optional<Feedback::Services> feedback_;
};

} // namespace velmora
