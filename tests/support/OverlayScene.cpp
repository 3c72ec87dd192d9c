#include "support/OverlayScene.hpp"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

namespace velmora::test {

namespace {

QJsonObject charm(const QString& id)
{
    return QJsonObject{{"id", id},         {"name", id},            {"origin", "o"},
                       {"story", "s"},     {"systemSymbol", "eye"}, {"ritualTitle", "Bless"},
                       {"collection", "World"}, {"assetName", id}};
}

} // namespace

QImage OverlayScene::discArt()
{
    QImage art(200, 200, QImage::Format_ARGB32_Premultiplied);
    art.fill(Qt::transparent);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(200, 160, 40), 6));
    p.drawEllipse(QPointF(100, 14), 10, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 70, 200));
    p.drawEllipse(QPointF(100, 112), 84, 84);
    return art;
}

bool OverlayScene::build(QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!dir_.isValid())
        return fail(QStringLiteral("no temporary folder"));
    const QJsonObject doc{
        {"collections", QJsonArray{QJsonArray{"World", "World"}}},
        {"charms", QJsonArray{charm("nazar"), charm("daruma")}},
        {"cords", QJsonArray{QJsonObject{{"id", "jadeBeads"}, {"name", "Jade"}, {"bead", 8}, {"gap", 3},
                                         {"thread", "#224422"}, {"fallback", "#33aa55"}}}}};
    QDir().mkpath(dir_.filePath("res/Charms"));
    if (!discArt().save(dir_.filePath("res/Charms/nazar.png")) || !discArt().save(dir_.filePath("res/Charms/daruma.png")))
        return fail(QStringLiteral("the charm art could not be written"));
    QFile f(dir_.filePath("res/catalog.json"));
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(doc).toJson()) <= 0)
        return fail(QStringLiteral("the catalog could not be written"));
    f.close();

    defaults_ = std::make_unique<DefaultsStore>(std::make_unique<MemoryDefaultsBackend>(QJsonObject{}));
    CharmCatalog::Setup setup;
    setup.resourceFolder = dir_.filePath("res");
    setup.applicationFolder = dir_.filePath("app");
    setup.defaults = defaults_.get();
    setup.server = QUrl("http://127.0.0.1:9/");
    setup.clock = Clock::system();
    setup.network = &network_;
    catalog_ = CharmCatalog::create(setup, error);
    if (!catalog_)
        return false;
    model_ = std::make_unique<AppModel>(*defaults_, *catalog_, login_, alerts_, bus_);
    return true;
}

OverlayController::Setup OverlayScene::setup(QStringList* sounds)
{
    OverlayController::Setup s;
    s.bus = &bus_;
    s.reduceMotion = [] { return false; };
    s.playSound = [sounds](const QString& name) {
        if (sounds)
            *sounds << name;
    };
    s.playRitualSound = [sounds](const CharmID& id) {
        if (sounds)
            *sounds << "ritual:" + id.rawValue;
    };
    return s;
}

} // namespace velmora::test
