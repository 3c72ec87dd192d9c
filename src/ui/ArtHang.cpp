#include "ui/ArtHang.hpp"

#include "models/AppModel.hpp"
#include "platform/NotificationBus.hpp"
#include "services/CharmCatalog.hpp"

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <memory>

namespace velmora {

ArtHang::ArtHang(AppModel& model, NotificationBus& bus, QObject* parent, bool reveal)
    : QObject(parent), model_(model), bus_(bus), catalog_(model.catalog()), reveal_(reveal)
{
    // A charm chosen by another road in the meantime wins over the one still waiting.
    connect(&model_, &AppModel::selectedCharmChanged, this, [this] {
        if (!putting_ && waiting_) {
            waiting_.reset();
            setNote({});
        }
    });
    connect(&catalog_, &CharmCatalog::arrivalsChanged, this, [this] {
        if (waiting_ && art(*waiting_) == Art::ready)
            put(*waiting_);
    });
    connect(&catalog_, &CharmCatalog::downloadFailed, this, [this](const QString& key) {
        if (!waiting_ || waiting_->art != key)
            return;
        setNote(cannotCome(waiting_->name));
        waiting_.reset();
    });
}

QString ArtHang::cannotCome(const QString& name)
{
    return tr("“%1” could not be downloaded, so your charm stays as it was.").arg(name);
}

void ArtHang::hang(const CharmDefinition& charm)
{
    // A press always gets its answer: the line it gives is shown again even when it is the one showing.
    switch (art(charm, true)) {
    case Art::ready:
        put(charm);
        return;
    case Art::coming:
        waiting_ = charm;
        setNote(tr("“%1” is downloading; your charm stays until it is here.").arg(charm.name), true);
        return;
    case Art::unavailable:
        waiting_.reset();
        setNote(cannotCome(charm.name), true);
        return;
    }
}

ArtHang::Art ArtHang::art(const CharmDefinition& charm, bool asked)
{
    // The emoji is drawn from the font and the locket stands in for a photo: neither waits for a file. Nor
    // does a charm the catalog names no art file for: there is nothing to wait for.
    if (charm.id == emojiCharmID || charm.id == photoCharmID || !charm.art)
        return Art::ready;
    // Asking for the file starts its download when it is not stored; the user's own press asks again at once
    // after a failed one.
    if (asked ? catalog_.askForArt(charm) : catalog_.artURL(charm))
        return Art::ready;
    return catalog_.isFetching(*charm.art) ? Art::coming : Art::unavailable;
}

void ArtHang::showNoteIn(QLabel* label)
{
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont caption = label->font();
    caption.setPixelSize(11);
    label->setFont(caption);
    // Each press must be seen to answer: a line replaced within a beat of showing, or given again, leaves the
    // label blank until the beat is over, then the newest line shows (a failure that follows a press at once
    // would otherwise leave the line as it was). A cleared note hides the label at once.
    auto shown = std::make_shared<QElapsedTimer>();
    auto pending = std::make_shared<bool>(false);
    auto apply = [this, label, shown] {
        label->setText(note_);
        label->setVisible(!note_.isEmpty());
        shown->start();
    };
    apply();
    connect(this, &ArtHang::noteChanged, label, [this, label, shown, pending, apply] {
        if (note_.isEmpty() || label->isHidden()) {
            apply();
            return;
        }
        if (*pending)
            return; // the waiting update shows the newest line
        const qint64 wait = label->text() == note_ ? againBeatMs : againBeatMs - shown->elapsed();
        if (wait <= 0) {
            apply();
            return;
        }
        label->setText(QStringLiteral(" "));
        *pending = true;
        QTimer::singleShot(int(wait), label, [label, pending, apply] {
            *pending = false;
            if (!label->isHidden())
                apply();
        });
    });
}

void ArtHang::put(const CharmDefinition& charm)
{
    waiting_.reset();
    setNote({});
    putting_ = true;
    model_.setSelectedCharm(charm.id);
    putting_ = false;
    if (reveal_ && !model_.charmVisible())
        bus_.post(Notification::toggleCharmVisibility);
    emit hung();
}

void ArtHang::setNote(const QString& note, bool again)
{
    if (note == note_ && !again)
        return;
    note_ = note;
    emit noteChanged();
}

} // namespace velmora
