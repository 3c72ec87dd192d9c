#pragma once

#include <cmath>

namespace velmora {

// A point or displacement in canvas points (y grows downward). Plain value, no toolkit types.
struct Vec2 {
    double x = 0;
    double y = 0;

    constexpr Vec2& operator+=(Vec2 o)
    {
        x += o.x;
        y += o.y;
        return *this;
    }
    constexpr Vec2& operator-=(Vec2 o)
    {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    constexpr Vec2& operator*=(double s)
    {
        x *= s;
        y *= s;
        return *this;
    }

    friend constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr Vec2 operator-(Vec2 a) { return {-a.x, -a.y}; }
    friend constexpr Vec2 operator*(Vec2 a, double s) { return {a.x * s, a.y * s}; }
    friend constexpr Vec2 operator*(double s, Vec2 a) { return {a.x * s, a.y * s}; }
    friend constexpr Vec2 operator/(Vec2 a, double s) { return {a.x / s, a.y / s}; }
    friend constexpr bool operator==(Vec2, Vec2) = default;

    constexpr double dot(Vec2 o) const { return x * o.x + y * o.y; }
    constexpr double lengthSquared() const { return x * x + y * y; }
    double length() const { return std::sqrt(x * x + y * y); }
    bool isFinite() const { return std::isfinite(x) && std::isfinite(y); }
};

// A width and height in points.
struct Size2 {
    double width = 0;
    double height = 0;

    friend constexpr bool operator==(Size2, Size2) = default;
    bool isFinite() const { return std::isfinite(width) && std::isfinite(height); }
};

// An axis-aligned rectangle: origin is its top-left corner on the y-down canvas.
struct Rect2 {
    Vec2 origin;
    Size2 size;

    constexpr double minX() const { return origin.x; }
    constexpr double minY() const { return origin.y; }
    constexpr double maxX() const { return origin.x + size.width; }
    constexpr double maxY() const { return origin.y + size.height; }

    friend constexpr bool operator==(Rect2, Rect2) = default;
};

} // namespace velmora
