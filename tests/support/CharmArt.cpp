#include "support/CharmArt.hpp"

#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace velmora::testing {

QImage pendantArt(int width, int height, double ringX)
{
    QImage art(width, height, QImage::Format_ARGB32_Premultiplied);
    art.fill(Qt::transparent);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width, height);
    const QPointF centre(width / 2.0, height * 0.56);
    const double radius = side * 0.42;
    p.setPen(QPen(QColor(200, 160, 70), side * 0.035));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(width * ringX, side * 0.08), side * 0.05, side * 0.05);
    p.setPen(Qt::NoPen);
    const QColor rings[] = {QColor(22, 70, 170), QColor(245, 245, 250), QColor(90, 170, 230), QColor(20, 20, 30)};
    for (int i = 0; i < 4; ++i) {
        p.setBrush(rings[i]);
        // Each disc is painted over the one before, at 1, 0.76, 0.52 and 0.28 of the radius, so
        // the colours are listed from the outside in.
        const double r = radius * (1 - i * 0.24);
        p.drawEllipse(centre, r, r);
    }
    return art;
}

CharmCanvasView::Sources testSources(std::optional<QImage> art)
{
    CharmCanvasView::Sources s;
    s.definition = [](const CharmID& id) {
        CharmDefinition d;
        d.id = id;
        d.name = id.rawValue;
        return d;
    };
    s.loadedArt = [art](const CharmDefinition&, qint64) { return art; };
    s.art = [art](const CharmDefinition&, qint64) {
        // This source has to return an image, so missing art becomes a transparent one here, while
        // loadedArt reports it as absent.
        if (art)
            return *art;
        QImage blank(120, 120, QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::transparent);
        return blank;
    };
    s.cords = [] { return QList<BeadCord>{}; };
    s.bead = [](const BeadCord&) { return std::optional<QImage>{}; };
    s.effects = [](const CharmID&) { return std::optional<QJsonObject>{}; };
    return s;
}

void hangCharm(CharmCanvasView& canvas, const QString& charmId, QSizeF canvasSize)
{
    canvas.resize(canvasSize.toSize());
    CharmDefinition d = canvas.sources().definition(CharmID(charmId));
    canvas.setCharm(d);
    canvas.physics.layout({canvasSize.width(), canvasSize.height()}, canvas.studio.size, canvas.studio.length,
                          canvasSize.width() / 2, d.shape());
    canvas.physics.settle();
    // Zeroed after settle, so any turn left over from settling is cleared too.
    canvas.physics.angle = 0;
    canvas.physics.yaw = 0;
}

QImage renderFrame(CharmCanvasView& canvas, double devicePixelRatio)
{
    const QSize size = canvas.size();
    QImage image(int(size.width() * devicePixelRatio), int(size.height() * devicePixelRatio),
                 QImage::Format_ARGB32_Premultiplied);
    // From here the painter works in points: a 400 by 520 canvas at ratio 2 fills 800 by 1040
    // pixels, yet is drawn into a 400 by 520 rectangle.
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    canvas.drawFrame(p, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

int mirrorGap(const QImage& image)
{
    const QImage mirror = image.mirrored(true, false);
    int worst = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor a = image.pixelColor(x, y);
            const QColor b = mirror.pixelColor(x, y);
            worst = std::max({worst, std::abs(a.alpha() - b.alpha()), std::abs(a.lightness() - b.lightness())});
        }
    return worst;
}

} // namespace velmora::testing
