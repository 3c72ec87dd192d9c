#pragma once

#include "fx/Puff.hpp"

#include <QImage>
#include <QLineF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPen>
#include <QPolygonF>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::testing {

// A paint device that keeps what a painter draws on it: sprites with their target square, colour and opacity,
// stroked lines with their pen, and filled shapes with their brush, all in device coordinates.
class PaintRecorder final : public QPaintDevice {
public:
    struct Sprite {
        QRectF target;
        std::uint32_t rgb; // of the sprite's centre
        double opacity;
        double radius() const { return target.width() / 2; }
        QPointF centre() const { return target.center(); }
    };
    struct Line {
        QLineF line;
        double width;
        QColor color;
    };
    struct Fill {
        QPolygonF outline; // a convex polygon, or the bounds of an ellipse
        bool ellipse;
        QColor color;
    };

    // What was drawn, in order within each kind.
    struct Drawn {
        std::vector<Sprite> sprites;
        std::vector<Line> lines;
        std::vector<Fill> fills;

        // The sprites of the puff of rgb.
        std::vector<Sprite> of(std::uint32_t rgb) const
        {
            std::vector<Sprite> out;
            for (const Sprite& s : sprites)
                if (close(s.rgb, rgb))
                    out.push_back(s);
            return out;
        }
    };
    // True when a drawn sprite's centre is that of the puff sprite of rgb.
    static bool close(std::uint32_t drawn, std::uint32_t rgb)
    {
        const QImage sprite = Puff::image(rgb).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const std::uint32_t want = std::uint32_t(sprite.pixel(sprite.width() / 2, sprite.height() / 2)) & 0xFFFFFF;
        for (int shift : {0, 8, 16})
            if (std::abs(int((drawn >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 1)
                return false;
        return true;
    }

    PaintRecorder() : m_engine(std::make_unique<Engine>(*this)) {}
    QPaintEngine* paintEngine() const override { return m_engine.get(); }

    Drawn drawn;

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
        case PdmHeight:
            return 1000;
        case PdmWidthMM:
        case PdmHeightMM:
            return 264;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    class Engine final : public QPaintEngine {
    public:
        explicit Engine(PaintRecorder& into) : QPaintEngine(AllFeatures), m_into(into) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        Type type() const override { return User; }
        void updateState(const QPaintEngineState& state) override
        {
            const DirtyFlags flags = state.state();
            if (flags & DirtyOpacity)
                m_opacity = state.opacity();
            if (flags & DirtyPen)
                m_pen = state.pen();
            if (flags & DirtyBrush)
                m_brush = state.brush();
            if (flags & DirtyTransform)
                m_transform = state.transform();
        }
        void drawImage(const QRectF& r, const QImage& image, const QRectF&, Qt::ImageConversionFlags) override
        {
            const QRgb centre = image.pixel(image.width() / 2, image.height() / 2);
            m_into.drawn.sprites.push_back({m_transform.mapRect(r), std::uint32_t(centre) & 0xFFFFFF, m_opacity});
        }
        void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override
        {
            drawImage(r, pm.toImage(), sr, Qt::AutoColor);
        }
        void drawLines(const QLineF* lines, int count) override
        {
            for (int i = 0; i < count; ++i)
                m_into.drawn.lines.push_back({m_transform.map(lines[i]), m_pen.widthF(), withOpacity(m_pen.color())});
        }
        void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override
        {
            m_into.drawn.fills.push_back({m_transform.map(QPolygonF(QList<QPointF>(points, points + count))), false,
                                    withOpacity(m_brush.color())});
        }
        void drawEllipse(const QRectF& r) override
        {
            m_into.drawn.fills.push_back({QPolygonF(m_transform.mapRect(r)), true, withOpacity(m_brush.color())});
        }

    private:
        QColor withOpacity(QColor c) const
        {
            c.setAlphaF(float(c.alphaF() * m_opacity));
            return c;
        }
        PaintRecorder& m_into;
        double m_opacity = 1;
        QPen m_pen;
        QBrush m_brush;
        QTransform m_transform;
    };
    std::unique_ptr<Engine> m_engine;
};

} // namespace velmora::testing
