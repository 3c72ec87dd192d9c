#include "overlay/CharmPhysics.hpp"
#include "overlay/RitualImpulse.hpp"

#include <string_view>

namespace velmora {

namespace {

struct RitualRow {
    std::string_view id;
    RitualImpulse impulse;
};

// The answer for ids without a row. A row equal to it is rejected below, so changing these numbers
// to match a row stops the build.
constexpr RitualImpulse kDefaultRitual{440, -100, 1.2, 4};

// The common pushes, by what the charm is.
constexpr RitualImpulse kGentleSway{200, -110, 1.3, 4};  // tassels, chimes, keepsakes, drinks, small animals
constexpr RitualImpulse kSideThrow{360, -140, 2.2, 4};   // motorcycles and cars
constexpr RitualImpulse kStraightHop{0, -420, 0, 6};     // food and small plump creatures
constexpr RitualImpulse kLivelySwing{260, -160, 1.8, 4}; // bells, toys, fruit, everyday things
constexpr RitualImpulse kHopStrongTwist{0, -360, 0, 10}; // sweets, gems, planets
constexpr RitualImpulse kHopSpin{0, -280, 0, 16};        // words, mottos, flat discs
constexpr RitualImpulse kHopTwist{0, -300, 0, 10};       // devotional figures
constexpr RitualImpulse kLetter{110, -270, 0.5, 6};      // the letter charms
constexpr RitualImpulse kHighSideThrow{360, -200, 2.4, 5};

// The one push with spin but no sideways speed. tableIsWellFormed compares against this constant,
// so its exception follows new numbers here as long as vx stays 0.
constexpr RitualImpulse kGiftHop{0, -330, 0.45, 6};

constexpr RitualRow kRitualTable[] = {
    {"windChime", kGentleSway},
    {"kumihimoTassel", kGentleSway},
    {"lavenderSachet", kGentleSway},
    {"icedLatte", kGentleSway},
    {"lipstick", kGentleSway},
    {"capybara", kGentleSway},
    {"tinyKey", kGentleSway},
    {"loveLock", kGentleSway},
    {"photo", kGentleSway},
    {"honeyBee", kGentleSway},
    {"omamori", kGentleSway},
    {"luckyKnot", kGentleSway},
    {"macrameTassel", kGentleSway},
    {"perfumeBottle", kGentleSway},
    {"nailPolish", kGentleSway},
    {"pearlBow", kGentleSway},

    {"graphiteDragBike", kSideThrow},
    {"orangeDirtBike", kSideThrow},
    {"crimsonTrackCar", kSideThrow},
    {"midnightHypercar", kSideThrow},
    {"pearlElectric", kSideThrow},
    {"mintScooter", kSideThrow},
    {"sunsetCamper", kSideThrow},

    {"bentoBox", kStraightHop},
    {"avocado", kStraightHop},
    {"dumpling", kStraightHop},
    {"waffle", kStraightHop},
    {"penguin", kStraightHop},
    {"hedgehog", kStraightHop},
    {"acorn", kStraightHop},
    {"snowman", kStraightHop},
    {"toadstool", kStraightHop},

    {"schoolHandBell", kLivelySwing},
    {"goldfish", kLivelySwing},
    {"watermelon", kLivelySwing},
    {"taco", kLivelySwing},
    {"cassette", kLivelySwing},
    {"jackOLantern", kLivelySwing},
    {"cherryPair", kLivelySwing},
    {"butterfly", kLivelySwing},

    {"gradCap", kHopStrongTwist},
    {"mooncake", kHopStrongTwist},
    {"baklava", kHopStrongTwist},
    {"macaron", kHopStrongTwist},
    {"planetMoon", kHopStrongTwist},
    {"bluePlanet", kHopStrongTwist},
    {"redPlanet", kHopStrongTwist},
    {"luckyStar", kHopStrongTwist},
    {"crystalDrop", kHopStrongTwist},
    {"sleepyMoon", kHopStrongTwist},
    {"birthdayCupcake", kHopStrongTwist},

    {"makeTodayCount", kHopSpin},
    {"believeYourself", kHopSpin},
    {"booksOpenMinds", kHopSpin},
    {"donut", kHopSpin},
    {"jalebi", kHopSpin},
    {"emoji", kHopSpin},
    {"sunnySmile", kHopSpin},
    {"pixelHeart", kHopSpin},

    {"daruma", kHopTwist},
    {"hamsa", kHopTwist},

    {"initialA", kLetter},
    {"initialB", kLetter},
    {"initialC", kLetter},
    {"initialD", kLetter},
    {"initialE", kLetter},
    {"initialF", kLetter},
    {"initialG", kLetter},
    {"initialH", kLetter},
    {"initialI", kLetter},
    {"initialJ", kLetter},
    {"initialK", kLetter},
    {"initialL", kLetter},
    {"initialM", kLetter},
    {"initialN", kLetter},
    {"initialO", kLetter},
    {"initialP", kLetter},
    {"initialQ", kLetter},
    {"initialR", kLetter},
    {"initialS", kLetter},
    {"initialT", kLetter},
    {"initialU", kLetter},
    {"initialV", kLetter},
    {"initialW", kLetter},
    {"initialX", kLetter},
    {"initialY", kLetter},
    {"initialZ", kLetter},

    {"gymBuddy", kHighSideThrow},
    {"ladybug", kHighSideThrow},
    {"alebrije", kHighSideThrow},
    {"dandiya", kHighSideThrow},
    {"reindeer", kHighSideThrow},

    {"nazar", {0, -120, 0, 16}},
    {"horseshoe", {0, -160, 0, 12}},
    {"drishtiBommai", {-380, -80, -1.4, 2}},
    {"scarab", {0, -620, 0, 6}},
    {"windBell", {520, 0, 3.0, 2}},
    {"mochiCat", {220, -80, 2.2, 3}},
    {"shuriken", {0, -240, 0, 22}},
    {"chakri", {520, -100, 3.4, 16}},
    {"rollCaps", {420, -120, 2.8, 12}},
    {"skyBurst", {0, -400, 0, 14}},
    {"strawHat", {0, -260, 0, 18}},
    {"katana", {320, -120, 2.4, 3}},
    {"krathong", {60, -260, 0.3, 3}},
    {"candleLantern", {90, -100, 0.35, 4}},
    {"chochin", {100, -90, 0.4, 4}},
    {"hoiAnLantern", {120, -110, 0.5, 4}},
    {"giftBox", kGiftHop},
    {"candyCane", kGiftHop},
    {"snowGlobe", kGiftHop},
    {"seaOtter", {-260, -140, -1.8, 5}},
    {"axolotl", {-260, -180, -1.8, 7}},
    {"aries", {420, -180, 2.2, 5}},
    {"gemini", {360, -200, 2.4, 8}},
    {"cancer", {-300, -160, -1.6, 7}},
    {"leo", {440, -220, 2.6, 5}},
    {"scorpio", {-420, -180, -2.2, 6}},
    {"aquarius", {-340, -220, -2.0, 9}},
    {"pisces", {0, -380, 0, 12}},
    {"taurus", {300, -160, 1.8, 5}},
    {"virgo", kHopTwist},
    {"libra", kHopSpin},
    {"sagittarius", {380, -200, 2.4, 6}},
    {"capricorn", {-280, -180, -1.8, 6}},
};

// The table's own rules, checked when it is compiled: unique keys, no row equal to the default, values in
// range, and spin turning the way the push goes (a push-free row may spin only as the gift hop does).
constexpr bool tableIsWellFormed()
{
    constexpr auto sign = [](double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; };
    for (std::size_t i = 0; i < std::size(kRitualTable); ++i) {
        const RitualRow& row = kRitualTable[i];
        const RitualImpulse& r = row.impulse;
        if (row.id.empty() || r == kDefaultRitual)
            return false;
        if (r.vx < -420 || r.vx > 520 || r.vy < -900 || r.vy > 0 || r.spin < -2.2 || r.spin > 3.4 || r.yawKick < 0
            || r.yawKick > 22)
            return false;
        if (sign(r.spin) != sign(r.vx) && !(r.vx == 0 && r == kGiftHop))
            return false;
        for (std::size_t j = i + 1; j < std::size(kRitualTable); ++j) {
            if (kRitualTable[j].id == row.id)
                return false;
        }
    }
    return true;
}
static_assert(tableIsWellFormed());

} // namespace

// Matches the whole id, case included: "katana" gives {320, -120, 2.4, 3}, while "Katana" gets the
// default. The push is returned with its stored signs; mirroring is not done here.
RitualImpulse CharmPhysics::ritual(std::string_view charmId)
{
    for (const RitualRow& row : kRitualTable) {
        if (row.id == charmId)
            return row.impulse;
    }
    return kDefaultRitual;
}

} // namespace velmora
