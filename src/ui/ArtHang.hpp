#pragma once

#include "services/CharmDefinition.hpp"

#include <QObject>
#include <QString>

#include <optional>

class QLabel;

namespace velmora {

class AppModel;
class CharmCatalog;
class NotificationBus;

// Hangs a chosen charm on the desktop once its art is on disk: nobody chooses an empty cord. While the art
// downloads, or when it cannot come, the charm on the desktop stays as it was and `note()` says why in one line.
class ArtHang : public QObject {
    Q_OBJECT
public:
    // With `reveal`, a hidden charm is shown (through `bus`) once it hangs; without, the choice only changes the
    // charm.
    ArtHang(AppModel& model, NotificationBus& bus, QObject* parent = nullptr, bool reveal = true);

    // Hangs the charm now when its art is on disk (or it needs none), else once its download stores it.
    void hang(const CharmDefinition& charm);

    // The charm that hangs once its art arrives.
    // Why the desktop did not change; empty when it did.
    const QString& note() const { return note_; }
    // Shows the note in `label` from now on, as a quiet caption hidden while there is none. A line replaced
    // within `againBeatMs` of showing, or given again, leaves the label blank until that beat is over.
    void showNoteIn(QLabel* label);
    static constexpr int againBeatMs = 300;

signals:
    // The note changed, or a press gave the same one again.
    void noteChanged();
    // The charm went to the desktop, at once or once its art arrived.
    void hung();

private:
    enum class Art { ready, coming, unavailable }; // ready: on disk, or nothing to wait for
    // `asked`: the user pressed for it, so a failed download is tried again now.
    Art art(const CharmDefinition& charm, bool asked = false);
    void put(const CharmDefinition& charm);
    // `again`: announced even when it is the line already shown.
    void setNote(const QString& note, bool again = false);
    static QString cannotCome(const QString& name);

    AppModel& model_;
    NotificationBus& bus_;
    CharmCatalog& catalog_;
    std::optional<CharmDefinition> waiting_;
    QString note_;
    bool putting_ = false;
    bool reveal_;
};

} // namespace velmora
