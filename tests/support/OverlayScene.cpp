#include "support/OverlayScene.hpp"

#include "support/TestCatalog.hpp"

#include <QJsonArray>
#include <QPainter>

namespace velmora::test {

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
    return build(error, QHash<QString, QJsonObject>{});
}

bool OverlayScene::build(QString* error, const QHash<QString, QJsonObject>& effects)
{
    QJsonArray charms;
    for (const char* id : {"nazar", "daruma"}) {
        QJsonObject charm = testCharm(id, true);
        if (effects.contains(id))
            charm.insert("fx", effects.value(id));
        charms.append(charm);
    }
    TestAppModel::Setup setup;
    setup.catalog = worldCatalog(charms, true);
    return build(error, std::move(setup));
}

bool OverlayScene::buildWithLocket(QString* error)
{
    TestAppModel::Setup setup;
    setup.catalog =
        worldCatalog(QJsonArray{testCharm("nazar", true), testCharm("daruma", true), testCharm("photo")}, true);
    return build(error, std::move(setup));
}

bool OverlayScene::build(QString* error, TestAppModel::Setup setup)
{
    // Replaces any art the caller's setup already held under these two names.
    setup.art.insert("nazar", discArt());
    setup.art.insert("daruma", discArt());
    // Building again destroys the earlier environment, so references taken from model() before
    // that no longer hold.
    env_ = std::make_unique<TestAppModel>(std::move(setup));
    if (!env_->isValid() && error)
        *error = env_->error();
    return env_->isValid();
}

OverlayController::Setup OverlayScene::setup(QStringList* sounds)
{
    OverlayController::Setup s;
    s.bus = &env_->bus();
    s.reduceMotion = [] { return false; };
    // The function keeps the bare pointer, so the list must live as long as the controller can
    // play sounds; with null, the names are dropped.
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
