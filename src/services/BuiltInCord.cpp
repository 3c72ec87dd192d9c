#include "services/BuiltInCord.hpp"

#include <algorithm>

namespace velmora {

std::span<const BuiltInCord> BuiltInCord::all()
{
    using Pen = BuiltInCord::Pen;
    static const std::vector<BuiltInCord> cords{
        {QLatin1StringView("silk"),
         QLatin1StringView("Silk braid"),
         {Pen{{0.16, 0.09, 0.035, 0.75}, std::nullopt, 4.1, {}, true}, Pen{{}, 0.0, 3.0, {}, false},
          Pen{{}, 0.18, 1.8, {}, false}, Pen{{}, 0.45, 0.8, {3.4, 4.2}, false}}},
        {QLatin1StringView("chain"),
         QLatin1StringView("Gold bead chain"),
         {Pen{{0.54, 0.42, 0.16, 1}, std::nullopt, 1.2, {}, true},
          Pen{{0.61, 0.48, 0.21, 1}, std::nullopt, 5.4, {0.1, 7.5}, false},
          Pen{{0.94, 0.82, 0.54, 1}, std::nullopt, 3.0, {0.1, 7.5}, false}}},
        {QLatin1StringView("kalava"),
         QLatin1StringView("Red kalava thread"),
         {Pen{{0.62, 0.12, 0.09, 1}, std::nullopt, 3.4, {}, true},
          Pen{{0.91, 0.71, 0.14, 1}, std::nullopt, 3.4, {2.5, 5.5}, false},
          Pen{{1, 1, 1, 0.25}, std::nullopt, 0.8, {}, false}}},
        {QLatin1StringView("leather"),
         QLatin1StringView("Leather lace"),
         {Pen{{0.18, 0.11, 0.06, 1}, std::nullopt, 4.4, {}, true},
          Pen{{0.48, 0.29, 0.16, 1}, std::nullopt, 3.0, {}, false},
          Pen{{1, 1, 1, 0.25}, std::nullopt, 0.8, {}, false}}},
    };
    return cords;
}

const BuiltInCord* BuiltInCord::find(const QString& id)
{
    const auto cords = all();
    const auto it = std::find_if(cords.begin(), cords.end(), [&](const BuiltInCord& c) { return id == c.id; });
    return it == cords.end() ? nullptr : &*it;
}

} // namespace velmora
