#pragma once

// Shared by the physics tests and the physics benchmark: a fixed scripted sequence and a bitwise digest of
// the resulting state, so a debug and a release build can be compared by their printed digests.

#include "overlay/CharmPhysics.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace velmora::testing {

class PhysicsDigest {
public:
    void add(double v)
    {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 8; ++i) {
            hash_ ^= (bits >> (8 * i)) & 0xff;
            hash_ *= 0x100000001b3ULL;
        }
    }
    void add(bool b) { add(b ? 1.0 : 0.0); }
    void add(Vec2 p)
    {
        add(p.x);
        add(p.y);
    }
    template <std::size_t N> void add(const std::array<double, N>& a)
    {
        for (double v : a)
            add(v);
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// Every field, in declaration order.
inline std::uint64_t stateDigest(const CharmPhysics& p)
{
    PhysicsDigest d;
    d.add(p.anchor);
    d.add(p.size);
    d.add(p.restLength);
    d.add(p.shape.loopY);
    d.add(p.shape.massY);
    d.add(p.isDragging);
    d.add(p.isAsleep);
    d.add(p.angle);
    d.add(p.yaw);
    d.add(p.yawVelocity);
    d.add(p.ritualElapsed);
    d.add(p.xs);
    d.add(p.ys);
    d.add(p.pxs);
    d.add(p.pys);
    d.add(p.lambdas);
    d.add(p.c);
    d.add(p.pc);
    d.add(p.pAngle);
    d.add(p.grabLocal);
    d.add(p.target);
    d.add(p.grabAngle);
    d.add(p.cordLambda);
    d.add(p.reach);
    d.add(p.hand);
    d.add(p.handNow);
    d.add(p.carry);
    d.add(p.calm);
    d.add(p.lastTickTime);
    d.add(p.bounds.origin);
    d.add(p.bounds.size.width);
    d.add(p.bounds.size.height);
    return d.value();
}

inline std::string digestText(std::uint64_t v)
{
    static const char* hex = "0123456789abcdef";
    std::string s(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4)
        s[i] = hex[v & 0xf];
    return s;
}

// A fixed sequence touching every operation: drop-in, ritual, a circular drag and throw, poke, nudge,
// resize, shape change and anchor slide, at a slightly uneven 60 Hz.
inline CharmPhysics runScriptedCharm()
{
    CharmPhysics p;
    p.layout({1440, 900}, 148, 220, 700, {0.05, 0.6});
    p.dropIn();
    double t = 1000;
    int frame = 0;
    auto frames = [&](int count) {
        for (int i = 0; i < count; ++i, ++frame)
            p.tick(t += (frame % 3 == 0 ? 0.0171 : 0.0164));
    };
    frames(120);
    p.performRitual("chakri");
    frames(90);
    p.beginDrag(p.c + Vec2{10, 20});
    for (int i = 0; i < 60; ++i) {
        p.drag(p.anchor + Vec2{300 * std::cos(i * 0.2), 250 + 200 * std::sin(i * 0.2)});
        frames(1);
    }
    p.drag({2000, 1200});
    frames(5);
    p.isDragging = false;
    frames(40);
    p.poke(p.c + Vec2{30, 0});
    frames(30);
    p.kick({-120, 60}, 0.5, 2);
    frames(30);
    p.resize({1280, 720}, 120, 300);
    frames(30);
    p.setShape({0.1, 0.5});
    p.moveAnchor(400);
    frames(300);
    return p;
}

} // namespace velmora::testing
