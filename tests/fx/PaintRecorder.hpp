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

    PaintRecorder() : engine_(std::make_unique<Engine>(*this)) {}
    QPaintEngine* paintEngine() const override { return engine_.get(); }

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
        explicit Engine(PaintRecorder& into) : QPaintEngine(AllFeatures), into_(into) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        Type type() const override { return User; }
        void updateState(const QPaintEngineState& state) override
        {
            const DirtyFlags flags = state.state();
            if (flags & DirtyOpacity)
                opacity_ = state.opacity();
            if (flags & DirtyPen)
                pen_ = state.pen();
            if (flags & DirtyBrush)
                brush_ = state.brush();
            if (flags & DirtyTransform)
                transform_ = state.transform();
        }
        void drawImage(const QRectF& r, const QImage& image, const QRectF&, Qt::ImageConversionFlags) override
        {
            const QRgb centre = image.pixel(image.width() / 2, image.height() / 2);
            into_.drawn.sprites.push_back({transform_.mapRect(r), std::uint32_t(centre) & 0xFFFFFF, opacity_});
        }
        void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override
        {
            drawImage(r, pm.toImage(), sr, Qt::AutoColor);
        }
        void drawLines(const QLineF* lines, int count) override
        {
            for (int i = 0; i < count; ++i)
                into_.drawn.lines.push_back({transform_.map(lines[i]), pen_.widthF(), withOpacity(pen_.color())});
        }
        void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override
        {
            into_.drawn.fills.push_back({transform_.map(QPolygonF(QList<QPointF>(points, points + count))), false,
                                         withOpacity(brush_.color())});
        }
        void drawEllipse(const QRectF& r) override
        {
            into_.drawn.fills.push_back({QPolygonF(transform_.mapRect(r)), true, withOpacity(brush_.color())});
        }

    private:
        QColor withOpacity(QColor c) const
        {
            c.setAlphaF(float(c.alphaF() * opacity_));
            return c;
        }
        PaintRecorder& into_;
        double opacity_ = 1;
        QPen pen_;
        QBrush brush_;
        QTransform transform_;
    };
    std::unique_ptr<Engine> engine_;
};

} // namespace velmora::testing
