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
    return buildOf(QJsonArray{testCharm("nazar", true), testCharm("daruma", true)}, error);
}

bool OverlayScene::buildWithLocket(QString* error)
{
    return buildOf(QJsonArray{testCharm("nazar", true), testCharm("daruma", true), testCharm("photo")}, error);
}

bool OverlayScene::buildOf(const QJsonArray& charms, QString* error)
{
    TestAppModel::Setup setup;
    setup.catalog = worldCatalog(charms, true);
    setup.art = {{"nazar", discArt()}, {"daruma", discArt()}};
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
