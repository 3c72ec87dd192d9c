#include "overlay/RitualSound.hpp"

#include "platform/ChimeSounds.hpp"

#include <QHash>

namespace velmora {

namespace {

struct Row {
    const char* id;
    const char* sound;
};

// Rows naming "Tink" are kept so the table documents them, although a missing id answers the same.
constexpr Row ritualTable[] = {
    {"anar", "Glass"},
    {"snowGlobe", "Glass"},
    {"axolotl", "Glass"},
    {"nazar", "Glass"},
    {"candleLantern", "Glass"},
    {"planetMoon", "Glass"},
    {"hamsa", "Glass"},
    {"bluePlanet", "Glass"},
    {"redPlanet", "Glass"},
    {"luckyStar", "Glass"},
    {"crystalDrop", "Glass"},
    {"sleepyMoon", "Glass"},
    {"perfumeBottle", "Glass"},
    {"nailPolish", "Glass"},
    {"icedLatte", "Glass"},
    {"aries", "Glass"},
    {"gemini", "Glass"},
    {"cancer", "Glass"},
    {"leo", "Glass"},
    {"scorpio", "Glass"},
    {"aquarius", "Glass"},
    {"pisces", "Glass"},
    {"taurus", "Glass"},
    {"virgo", "Glass"},
    {"libra", "Glass"},
    {"sagittarius", "Glass"},
    {"capricorn", "Glass"},
    {"reindeer", "Ping"},
    {"windBell", "Ping"},
    {"honeyBee", "Ping"},
    {"windChime", "Ping"},
    {"horseshoe", "Ping"},
    {"scarab", "Ping"},
    {"photo", "Ping"},
    {"schoolHandBell", "Ping"},
    {"tinyKey", "Ping"},
    {"loveLock", "Ping"},
    {"omamori", "Ping"},
    {"luckyKnot", "Ping"},
    {"macrameTassel", "Ping"},
    {"goldfish", "Ping"},
    {"ladybug", "Ping"},
    {"alebrije", "Ping"},
    {"gradCap", "Ping"},
    {"gymBuddy", "Ping"},
    {"booksOpenMinds", "Ping"},
    {"makeTodayCount", "Ping"},
    {"believeYourself", "Ping"},
    {"sunnySmile", "Ping"},
    {"katana", "Ping"},
    {"shuriken", "Ping"},
    {"strawHat", "Ping"},
    {"cassette", "Ping"},
    {"lipstick", "Ping"},
    {"pearlBow", "Ping"},
    {"butterfly", "Ping"},
    {"mintScooter", "Ping"},
    {"sunsetCamper", "Ping"},
    {"candyCane", "Ping"},
    {"snowman", "Pop"},
    {"dumpling", "Pop"},
    {"capybara", "Pop"},
    {"daruma", "Pop"},
    {"drishtiBommai", "Pop"},
    {"emoji", "Pop"},
    {"crimsonTrackCar", "Pop"},
    {"kumihimoTassel", "Pop"},
    {"acorn", "Pop"},
    {"avocado", "Pop"},
    {"bentoBox", "Pop"},
    {"taco", "Pop"},
    {"waffle", "Pop"},
    {"watermelon", "Pop"},
    {"donut", "Pop"},
    {"macaron", "Pop"},
    {"jalebi", "Pop"},
    {"baklava", "Pop"},
    {"mooncake", "Pop"},
    {"birthdayCupcake", "Pop"},
    {"toadstool", "Pop"},
    {"cherryPair", "Pop"},
    {"pixelHeart", "Pop"},
    {"penguin", "Pop"},
    {"hedgehog", "Pop"},
    {"mochiCat", "Pop"},
    {"seaOtter", "Pop"},
    {"chakri", "Tink"},
    {"pencilSparklers", "Tink"},
    {"colourMatches", "Tink"},
    {"initialA", "Tink"},
    {"initialB", "Tink"},
    {"initialC", "Tink"},
    {"initialD", "Tink"},
    {"initialE", "Tink"},
    {"initialF", "Tink"},
    {"initialG", "Tink"},
    {"initialH", "Tink"},
    {"initialI", "Tink"},
    {"initialJ", "Tink"},
    {"initialK", "Tink"},
    {"initialL", "Tink"},
    {"initialM", "Tink"},
    {"initialN", "Tink"},
    {"initialO", "Tink"},
    {"initialP", "Tink"},
    {"initialQ", "Tink"},
    {"initialR", "Tink"},
    {"initialS", "Tink"},
    {"initialT", "Tink"},
    {"initialU", "Tink"},
    {"initialV", "Tink"},
    {"initialW", "Tink"},
    {"initialX", "Tink"},
    {"initialY", "Tink"},
    {"initialZ", "Tink"},
};

// Built on the first call and kept for the rest of the run. Should an id appear twice in the rows,
// insert lets the later one win.
const QHash<QString, QString>& table()
{
    static const QHash<QString, QString> rows = [] {
        QHash<QString, QString> h;
        for (const Row& row : ritualTable)
            h.insert(QString::fromLatin1(row.id), QString::fromLatin1(row.sound));
        return h;
    }();
    return rows;
}

} // namespace

RitualSound::RitualSound(ChimeSounds& sounds, std::function<bool()> soundEnabled)
    : sounds_(sounds), soundEnabled_(std::move(soundEnabled))
{}

QString RitualSound::ritualSound(const CharmID& id)
{
    // "nazar" gives "Glass"; "Nazar" or an unknown id gives "Tink".
    return table().value(id.rawValue, QStringLiteral("Tink"));
}

void RitualSound::play(const QString& name) const
{
    if (!soundEnabled_ || !soundEnabled_())
        return;
    AudioPlayer* sound = sounds_.named(name);
    if (!sound)
        return;
    sound->setVolume(volume);
    sound->stop();
    sound->play();
}

void RitualSound::playRitualSound(const CharmID& id) const
{
    play(ritualSound(id));
}

} // namespace velmora
