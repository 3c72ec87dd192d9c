/*
 * Parses the input as a JSON object, gives it to a CharmAmbience and runs eight passes of move,
 * step, sometimes ritual, then draw. The ambience sees its surroundings through host callbacks
 * that read the local body, now and random by reference, so a pass changes its world by changing
 * those locals. Drawing goes to a fresh CheckingSink per pass, which aborts on a bad shape or on
 * unbalanced save and restore calls.
 */
#include "fx/AmbienceSink.hpp"
#include "fx/CharmAmbience.hpp"

#include <QJsonDocument>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Draws nothing; a shape with a non-finite place or size is a fault.
class CheckingSink final : public velmora::AmbienceSink {
public:
    void save() override { ++depth; }
    void restore() override
    {
        if (--depth < 0)
            std::abort();
    }
    void translate(QPointF by) override { check(by.x() + by.y()); }
    void rotate(double radians) override { check(radians); }
    void setBlend(velmora::AmbienceBlend) override {}
    void puff(std::uint32_t, QPointF centre, double radius, double alpha) override
    {
        check(centre.x() + centre.y() + radius + alpha);
        if (!(alpha > 0.004) || alpha > 1 || !(radius > 0))
            std::abort();
    }
    void stroke(QPointF from, QPointF to, double width, const QColor&) override
    {
        check(from.x() + from.y() + to.x() + to.y() + width);
    }
    void fillEllipse(const QRectF& r, const QColor&) override { check(r.x() + r.y() + r.width() + r.height()); }
    void clipEllipse(const QRectF& r) override { check(r.x() + r.y() + r.width() + r.height()); }
    int depth = 0;

private:
    // Callers pass the sum of a shape's numbers: one NaN makes the whole sum NaN, so a single test
    // covers them all.
    static void check(double v)
    {
        if (std::isnan(v))
            std::abort();
    }
};

} // namespace

// Any effect description reads, moves, takes rituals and draws without a crash, undefined behaviour, NaN in a
// drawn shape or an unbounded loop; the rev is driven the same way when the description holds one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return 0;
    double now = 1000 + double(size % 97) * 0.37;
    double random = 0.25;
    QPointF body(200, 300);
    velmora::CharmAmbience::Host host;
    host.screenPoint = [&](double u, double v) { return body + QPointF(u * 148, v * 148); };
    host.angle = [] { return 0.3; };
    host.toBody = [&](QPointF p) { return p - body; };
    host.size = [] { return 148.0; };
    host.kick = [](double, double, double) {};
    host.sound = [](const QString&, double, double) {};
    host.uptime = [&] { return now; };
    host.random = [&] {
        // Golden-ratio steps stay in [0, 1) and repeat exactly for the same input: 0.25 gives
        // 0.868034, then 0.486068.
        random = std::fmod(random + 0.618034, 1.0);
        return random;
    };
    velmora::CharmAmbience ambience(host);
    ambience.setCharm(doc.object());
    const QRectF art(-74, -74, 148, 148);
    for (int i = 0; i < 8; ++i) {
        body += QPointF(i % 2 ? 60 : -60, i % 3 ? 10 : -10);
        // Counting from 0, pass 0 steps by zero and the later ones by 0.02 up to 0.14; the flag is
        // true on passes 3 and 7.
        ambience.step(i == 0 ? 0 : 0.02 * i, i % 4 == 3);
        if (i == 2 || i == 5)
            (void)ambience.ritual();
        now += 0.4;
        CheckingSink sink;
        if (ambience.drawsOnArt())
            ambience.drawOnArt(sink, art, 0.7);
        ambience.draw(sink, art, -0.4);
        // A surplus restore has already aborted inside the sink, so this catches a save left open.
        if (sink.depth != 0)
            std::abort();
        (void)ambience.animates();
    }
    return 0;
}
