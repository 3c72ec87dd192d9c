#include "ui/ArtHang.hpp"

#include "models/AppModel.hpp"
#include "platform/NotificationBus.hpp"
#include "services/CharmCatalog.hpp"

#include <QLabel>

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
    switch (art(charm)) {
    case Art::ready:
        put(charm);
        return;
    case Art::coming:
        waiting_ = charm;
        setNote(tr("“%1” is downloading; your charm stays until it is here.").arg(charm.name));
        return;
    case Art::unavailable:
        waiting_.reset();
        setNote(cannotCome(charm.name));
        return;
    }
}

ArtHang::Art ArtHang::art(const CharmDefinition& charm)
{
    // The emoji is drawn from the font and the locket stands in for a photo: neither waits for a file. Nor
    // does a charm the catalog names no art file for: there is nothing to wait for.
    if (charm.id == emojiCharmID || charm.id == photoCharmID || !charm.art)
        return Art::ready;
    // Asking for the file starts its download when it is not stored.
    if (catalog_.artURL(charm))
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
    label->setText(note_);
    label->setVisible(!note_.isEmpty());
    connect(this, &ArtHang::noteChanged, label, [this, label] {
        label->setText(note_);
        label->setVisible(!note_.isEmpty());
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

void ArtHang::setNote(const QString& note)
{
    if (note == note_)
        return;
    note_ = note;
    emit noteChanged();
}

} // namespace velmora
