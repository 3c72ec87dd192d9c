#include "CatalogBuilder.hpp"

#include "platform/SafeName.hpp"
#include "services/CatalogDocument.hpp"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A simple test picture: a filled circle in a view box of the given size, clear around it.
QByteArray circleSvg(int width, int height, const char* fill)
{
    const int r = std::min(width, height) / 3;
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %1 %2\" width=\"%1\" height=\"%2\">"
                          "<circle cx=\"%3\" cy=\"%4\" r=\"%5\" fill=\"%6\"/></svg>")
        .arg(width).arg(height).arg(width / 2).arg(height / 2).arg(r).arg(QString::fromLatin1(fill))
        .toUtf8();
}

QJsonObject charm(const QString& id, const QString& collection, bool withAsset = true)
{
    QJsonObject o{{"id", id}, {"name", id}, {"origin", "Somewhere"}, {"story", "A story."},
                  {"systemSymbol", "sparkles"}, {"ritualTitle", "Ritual"}, {"collection", collection}};
    if (withAsset)
        o.insert("assetName", id);
    return o;
}

// nazar and emoji in the resource copy, planetMoon on the host only, "unpainted" without its SVG.
QJsonObject sampleSource()
{
    QJsonObject host = charm("planetMoon", "Planets");
    host.insert("hostOnly", true);
    QJsonObject daruma = charm("daruma", "World");
    daruma.insert("massY", 0.52);
    return QJsonObject{
        {"collections", QJsonArray{QJsonArray{"World", "World"}, QJsonArray{"Planets", "Planets"},
                                   QJsonArray{"Personal", "Personal"}}},
        {"charms", QJsonArray{charm("nazar", "World"), daruma, charm("emoji", "Personal", false),
                              charm("unpainted", "World"), host}},
        {"cords", QJsonArray{QJsonObject{{"id", "jadeBeads"}, {"name", "Jade"}, {"bead", 8}, {"gap", 2},
                                         {"thread", "#2f4f3a"}, {"spacer", "#e8e0c8"}, {"fallback", "#4f9a76"}}}},
        {"drop", QJsonObject{{"id", "d1"}, {"title", "New"}, {"text", "Text"}, {"featured", QJsonArray{"planetMoon"}},
                             {"charms", QJsonArray{"planetMoon"}}, {"hostOnly", true}}},
    };
}

class CatalogBuilderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        options.sourceDir = tmp.path() + QStringLiteral("/catalog");
        options.bundleDir = tmp.path() + QStringLiteral("/out/share/velmora/Velmora_Velmora.bundle");
        options.hostDir = tmp.path() + QStringLiteral("/out/catalog-host");
        writeSource(sampleSource());
        writeFile(options.sourceDir + QStringLiteral("/art/nazar.svg"), circleSvg(100, 100, "#1f5fbf"));
        writeFile(options.sourceDir + QStringLiteral("/art/daruma.svg"), circleSvg(80, 100, "#c8102e"));
        writeFile(options.sourceDir + QStringLiteral("/art/planetMoon.svg"), circleSvg(200, 100, "#d9a441"));
        writeFile(options.sourceDir + QStringLiteral("/cords/jadeBeads.svg"), circleSvg(40, 40, "#4f9a76"));
        writeFile(options.sourceDir + QStringLiteral("/sounds/chime.wav"), "RIFF-test-sound");
    }

    void writeSource(const QJsonObject& source)
    {
        writeFile(options.sourceDir + QStringLiteral("/catalog.source.json"), QJsonDocument(source).toJson());
    }

    CatalogDocument readCatalog(const QString& dir)
    {
        const auto doc = CatalogDocument::read(readAll(dir + QStringLiteral("/catalog.json")));
        EXPECT_TRUE(doc.has_value()) << qPrintable(dir);
        return doc.value_or(CatalogDocument{});
    }

    static QStringList ids(const CatalogDocument& doc)
    {
        QStringList list;
        for (const CharmDefinition& c : doc.charms)
            list.append(c.id.rawValue);
        return list;
    }

    QTemporaryDir tmp;
    CatalogBuildOptions options;
};

TEST_F(CatalogBuilderTest, WritesTheResourceCopyAndTheHostCopy)
{
    const CatalogBuildResult result = CatalogBuilder(options).build();
    ASSERT_TRUE(result.ok) << qPrintable(result.error);

    const CatalogDocument resource = readCatalog(options.bundleDir);
    const CatalogDocument host = readCatalog(options.hostDir);
    EXPECT_EQ(ids(resource), (QStringList{"nazar", "daruma", "emoji", "unpainted"}));
    EXPECT_EQ(ids(host), (QStringList{"nazar", "daruma", "emoji", "unpainted", "planetMoon"}));
    // A drawer with no charm in a copy is left out of that copy; the host-only drop only goes to the host.
    EXPECT_EQ(resource.drawers(), (QList<Drawer>{{"World", "World"}, {"Personal", "Personal"}}));
    EXPECT_EQ(host.drawers().size(), 3);
    EXPECT_FALSE(resource.drop.has_value());
    ASSERT_TRUE(host.drop.has_value());
    EXPECT_EQ(host.drop->charms, QStringList{"planetMoon"});
    EXPECT_EQ(resource.charms.at(1).massY, std::optional<double>(0.52));

    // Pictures: the resource copy's charms in the bundle, every picture on the host under its content key.
    for (const CharmDefinition& c : host.charms) {
        const QString bundled = options.bundleDir + QStringLiteral("/Charms/") + c.assetName.value_or("") + ".png";
        if (c.id.rawValue == u"emoji" || c.id.rawValue == u"unpainted") {
            EXPECT_FALSE(c.art.has_value()) << qPrintable(c.id.rawValue);
            EXPECT_FALSE(QFileInfo::exists(bundled)) << qPrintable(c.id.rawValue);
            continue;
        }
        ASSERT_TRUE(c.art.has_value()) << qPrintable(c.id.rawValue);
        const QByteArray served = readAll(options.hostDir + QStringLiteral("/art/") + *c.art);
        EXPECT_TRUE(fileKeyMatches(*c.art, *c.assetName, served)) << qPrintable(*c.art);
        EXPECT_EQ(QFileInfo::exists(bundled), c.id.rawValue != u"planetMoon") << qPrintable(c.id.rawValue);
        if (c.id.rawValue != u"planetMoon") {
            EXPECT_EQ(readAll(bundled), served);
        }
    }
    EXPECT_EQ(resource.charms.at(0).art, host.charms.at(0).art);

    ASSERT_TRUE(host.cords && host.cords->size() == 1);
    const BeadCord& cord = host.cords->first();
    ASSERT_TRUE(cord.art.has_value());
    EXPECT_TRUE(fileKeyMatches(*cord.art, cord.id, readAll(options.hostDir + "/cords/" + *cord.art)));

    ASSERT_EQ(host.sounds.size(), 1);
    const QString soundKey = host.sounds.value("chime");
    EXPECT_TRUE(fileKeyMatches(soundKey, "chime", readAll(options.hostDir + "/sounds/" + soundKey)));
    EXPECT_EQ(fileKeyExtension(soundKey), "wav");
    EXPECT_EQ(resource.sounds, host.sounds);

    ASSERT_EQ(result.warnings.size(), 1);
    EXPECT_TRUE(result.warnings.first().contains("unpainted"));
}

TEST_F(CatalogBuilderTest, RendersTheLongerSideAt512OnATransparentBackground)
{
    const struct {
        int width, height, expectedWidth, expectedHeight;
    } cases[] = {{100, 100, 512, 512}, {200, 100, 512, 256}, {60, 120, 256, 512}, {300, 1, 512, 2}};
    for (const auto& c : cases) {
        QString error;
        const auto png = CatalogBuilder::renderSvgToPng(circleSvg(c.width, c.height, "#ff0000"), 512, &error);
        ASSERT_TRUE(png.has_value()) << qPrintable(error);
        ASSERT_TRUE(png->startsWith("\x89PNG"));
        const QImage image = QImage::fromData(*png, "PNG");
        ASSERT_EQ(image.size(), QSize(c.expectedWidth, c.expectedHeight)) << c.width << "x" << c.height;
        EXPECT_TRUE(image.hasAlphaChannel());
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        if (c.expectedHeight > 100) {
            const QRgb centre = image.pixel(image.width() / 2, image.height() / 2);
            EXPECT_EQ(qAlpha(centre), 255);
            EXPECT_EQ(qRed(centre), 255);
            EXPECT_EQ(qGreen(centre), 0);
        }
    }
}

TEST_F(CatalogBuilderTest, TheSameSourcesGiveTheSameBytesAndKeys)
{
    const QByteArray svg = circleSvg(100, 100, "#1f5fbf");
    EXPECT_EQ(CatalogBuilder::renderSvgToPng(svg, 512), CatalogBuilder::renderSvgToPng(svg, 512));

    ASSERT_TRUE(CatalogBuilder(options).build().ok);
    const QByteArray first = readAll(options.hostDir + "/catalog.json");
    const QStringList firstArt = QDir(options.hostDir + "/art").entryList(QDir::Files);
    ASSERT_TRUE(CatalogBuilder(options).build().ok);
    EXPECT_EQ(readAll(options.hostDir + "/catalog.json"), first);
    EXPECT_EQ(QDir(options.hostDir + "/art").entryList(QDir::Files), firstArt);
}

TEST_F(CatalogBuilderTest, ANewPictureGetsANewKeyAndTheOldFileGoes)
{
    ASSERT_TRUE(CatalogBuilder(options).build().ok);
    const auto before = readCatalog(options.hostDir).charms.first().art;
    writeFile(options.sourceDir + "/art/nazar.svg", circleSvg(100, 100, "#00aa00"));
    ASSERT_TRUE(CatalogBuilder(options).build().ok);
    const auto after = readCatalog(options.hostDir).charms.first().art;
    ASSERT_TRUE(before && after);
    EXPECT_NE(*before, *after);
    const QStringList nazarFiles = QDir(options.hostDir + "/art").entryList({"nazar.*"}, QDir::Files);
    EXPECT_EQ(nazarFiles, QStringList{*after});
    EXPECT_EQ(readAll(options.bundleDir + "/Charms/nazar.png"), readAll(options.hostDir + "/art/" + *after));

    // A charm moved to the host only loses its bundle picture.
    QJsonObject source = sampleSource();
    QJsonArray charms = source.value("charms").toArray();
    QJsonObject daruma = charms.at(1).toObject();
    daruma.insert("hostOnly", true);
    charms.replace(1, daruma);
    source.insert("charms", charms);
    writeSource(source);
    ASSERT_TRUE(CatalogBuilder(options).build().ok);
    EXPECT_FALSE(QFileInfo::exists(options.bundleDir + "/Charms/daruma.png"));
    EXPECT_EQ(ids(readCatalog(options.bundleDir)), (QStringList{"nazar", "emoji", "unpainted"}));
}

TEST_F(CatalogBuilderTest, RefusesUnusableSources)
{
    using Edit = std::function<void(QJsonObject&)>;
    const auto editCharm = [](int index, std::function<void(QJsonObject&)> change) -> Edit {
        return [index, change](QJsonObject& source) {
            QJsonArray charms = source.value("charms").toArray();
            QJsonObject c = charms.at(index).toObject();
            change(c);
            charms.replace(index, c);
            source.insert("charms", charms);
        };
    };
    const auto editCord = [](std::function<void(QJsonObject&)> change) -> Edit {
        return [change](QJsonObject& source) {
            QJsonArray cords = source.value("cords").toArray();
            QJsonObject c = cords.at(0).toObject();
            change(c);
            cords.replace(0, c);
            source.insert("cords", cords);
        };
    };
    const struct {
        const char* name;
        Edit edit;
        const char* message;
    } cases[] = {
        {"hand-written art key", editCharm(0, [](QJsonObject& c) { c.insert("art", "nazar.0123456789abcdef.png"); }), "added by the builder"},
        {"unknown drawer", editCharm(0, [](QJsonObject& c) { c.insert("collection", "Nowhere"); }), "Nowhere"},
        {"duplicate id", editCharm(1, [](QJsonObject& c) { c.insert("id", "nazar"); }), "twice"},
        {"unsafe asset name", editCharm(1, [](QJsonObject& c) { c.insert("assetName", "../daruma"); }), "assetName"},
        {"unsafe id", editCharm(1, [](QJsonObject& c) { c.insert("id", "da ruma"); }), "id"},
        {"missing origin", editCharm(1, [](QJsonObject& c) { c.remove("origin"); }), "origin"},
        {"mass above loop", editCharm(1, [](QJsonObject& c) { c.insert("loopY", 0.7); }), "loopY"},
        {"default on the host only", editCharm(0, [](QJsonObject& c) { c.insert("hostOnly", true); }), "default"},
        {"hostOnly not a flag", editCharm(1, [](QJsonObject& c) { c.insert("hostOnly", "yes"); }), "hostOnly"},
        {"bad thread colour", editCord([](QJsonObject& c) { c.insert("thread", "green"); }), "thread"},
        {"missing fallback", editCord([](QJsonObject& c) { c.remove("fallback"); }), "fallback"},
        {"negative bead", editCord([](QJsonObject& c) { c.insert("bead", -1); }), "bead"},
        {"cord art by hand", editCord([](QJsonObject& c) { c.insert("art", "jadeBeads.0123456789abcdef.png"); }), "added by the builder"},
        {"resource drop naming a host charm", [](QJsonObject& s) {
             QJsonObject drop = s.value("drop").toObject();
             drop.remove("hostOnly");
             s.insert("drop", drop);
         }, "planetMoon"},
        {"drop naming an unknown charm", [](QJsonObject& s) {
             QJsonObject drop = s.value("drop").toObject();
             drop.insert("featured", QJsonArray{"ghost"});
             s.insert("drop", drop);
         }, "ghost"},
        {"drop without featured", [](QJsonObject& s) {
             QJsonObject drop = s.value("drop").toObject();
             drop.remove("featured");
             s.insert("drop", drop);
         }, "featured"},
        {"no charms", [](QJsonObject& s) { s.insert("charms", QJsonArray{}); }, "charms"},
        {"drawer of three strings", [](QJsonObject& s) {
             QJsonArray drawers = s.value("collections").toArray();
             drawers.append(QJsonArray{"a", "b", "c"});
             s.insert("collections", drawers);
         }, "collections"},
        {"hand-written sounds", [](QJsonObject& s) { s.insert("sounds", QJsonObject{{"chime", "chime.0123456789abcdef.wav"}}); }, "sounds"},
    };
    for (const auto& c : cases) {
        QJsonObject source = sampleSource();
        c.edit(source);
        writeSource(source);
        const CatalogBuildResult result = CatalogBuilder(options).build();
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_TRUE(result.error.contains(QString::fromUtf8(c.message))) << c.name << ": " << qPrintable(result.error);
        EXPECT_FALSE(QFileInfo::exists(options.bundleDir + "/catalog.json")) << c.name;
    }
}

TEST_F(CatalogBuilderTest, RefusesBrokenPicturesAndSourceFiles)
{
    writeFile(options.sourceDir + "/art/daruma.svg", "<svg this is not xml");
    CatalogBuildResult result = CatalogBuilder(options).build();
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains("daruma.svg")) << qPrintable(result.error);

    writeFile(options.sourceDir + "/art/daruma.svg", circleSvg(80, 100, "#c8102e"));
    writeFile(options.sourceDir + "/sounds/bad name.wav", "x");
    result = CatalogBuilder(options).build();
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains("bad name.wav")) << qPrintable(result.error);
    QFile::remove(options.sourceDir + "/sounds/bad name.wav");

    writeFile(options.sourceDir + "/catalog.source.json", "{ \"charms\": [");
    result = CatalogBuilder(options).build();
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains("catalog.source.json")) << qPrintable(result.error);

    QFile::remove(options.sourceDir + "/catalog.source.json");
    result = CatalogBuilder(options).build();
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains("cannot read")) << qPrintable(result.error);
}

// The catalog that this build made from catalog/, as the app and the local catalog host use it.
class CatalogBuildTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        buildDir = qEnvironmentVariable("VELMORA_BUILD_DIR");
        sourceDir = qEnvironmentVariable("VELMORA_SOURCE_DIR");
        ASSERT_FALSE(buildDir.isEmpty());
        ASSERT_FALSE(sourceDir.isEmpty());
        bundleDir = buildDir + "/share/velmora/Velmora_Velmora.bundle";
        hostDir = buildDir + "/catalog-host";
        const QJsonDocument sourceDoc = QJsonDocument::fromJson(readAll(sourceDir + "/catalog/catalog.source.json"));
        ASSERT_TRUE(sourceDoc.isObject());
        source = sourceDoc.object();
        const auto r = CatalogDocument::read(readAll(bundleDir + "/catalog.json"));
        const auto h = CatalogDocument::read(readAll(hostDir + "/catalog.json"));
        ASSERT_TRUE(r.has_value()) << "the resource catalog is not usable";
        ASSERT_TRUE(h.has_value()) << "the host catalog is not usable";
        resource = *r;
        host = *h;
    }

    QStringList hostOnlyIds() const
    {
        QStringList list;
        for (const QJsonValue& c : source.value("charms").toArray())
            if (c.toObject().value("hostOnly").toBool())
                list.append(c.toObject().value("id").toString());
        return list;
    }

    QString buildDir, sourceDir, bundleDir, hostDir;
    QJsonObject source;
    CatalogDocument resource, host;
};

TEST_F(CatalogBuildTreeTest, TheResourceCatalogStartsWithTheDefaultCharm)
{
    ASSERT_FALSE(resource.charms.isEmpty());
    EXPECT_EQ(resource.charms.first().id.rawValue, "nazar");
    EXPECT_EQ(resource.charms.size() + hostOnlyIds().size(), source.value("charms").toArray().size());
    QSet<QString> drawerIds;
    for (const Drawer& d : resource.drawers())
        drawerIds.insert(d.id);
    for (const CharmDefinition& c : resource.charms)
        EXPECT_TRUE(drawerIds.contains(c.collection)) << qPrintable(c.id.rawValue);
}

TEST_F(CatalogBuildTreeTest, TheHostCatalogAddsTheHostOnlyCharms)
{
    const QStringList hostOnly = hostOnlyIds();
    EXPECT_GE(hostOnly.size(), 2);
    QStringList expected;
    for (const CharmDefinition& c : resource.charms) {
        EXPECT_FALSE(hostOnly.contains(c.id.rawValue)) << qPrintable(c.id.rawValue);
        expected.append(c.id.rawValue);
    }
    QStringList actual;
    for (const CharmDefinition& c : host.charms)
        actual.append(c.id.rawValue);
    for (const QString& id : actual)
        if (hostOnly.contains(id))
            expected.insert(actual.indexOf(id), id);
    EXPECT_EQ(actual, expected);
    for (qsizetype i = 0; i < resource.charms.size(); ++i)
        EXPECT_EQ(resource.charms.at(i), host.charms.at(actual.indexOf(resource.charms.at(i).id.rawValue)));
}

TEST_F(CatalogBuildTreeTest, EveryPaintedCharmHasItsPictureInTheBundle)
{
    for (const CharmDefinition& c : resource.charms) {
        if (!c.assetName)
            continue;
        const bool painted = QFileInfo::exists(sourceDir + "/catalog/art/" + *c.assetName + ".svg");
        const QString png = bundleDir + "/Charms/" + *c.assetName + ".png";
        EXPECT_EQ(QFileInfo::exists(png), painted) << qPrintable(png);
        EXPECT_EQ(c.art.has_value(), painted) << qPrintable(c.id.rawValue);
        if (painted) {
            const QImage image(png);
            EXPECT_EQ(std::max(image.width(), image.height()), 512) << qPrintable(png);
            EXPECT_TRUE(fileKeyMatches(c.art.value_or(""), *c.assetName, readAll(png))) << qPrintable(png);
        }
    }
    for (const QString& id : hostOnlyIds())
        EXPECT_FALSE(QFileInfo::exists(bundleDir + "/Charms/" + id + ".png")) << qPrintable(id);
}

TEST_F(CatalogBuildTreeTest, EveryKeyOnTheHostMatchesItsFile)
{
    QSet<QString> art;
    for (const CharmDefinition& c : host.charms) {
        if (!c.art)
            continue;
        ASSERT_TRUE(c.assetName.has_value()) << qPrintable(c.id.rawValue);
        EXPECT_TRUE(fileKeyMatches(*c.art, *c.assetName, readAll(hostDir + "/art/" + *c.art))) << qPrintable(*c.art);
        art.insert(*c.art);
    }
    QSet<QString> beads;
    for (const BeadCord& cord : host.cords.value_or(QList<BeadCord>{})) {
        if (!cord.art)
            continue;
        EXPECT_TRUE(fileKeyMatches(*cord.art, cord.id, readAll(hostDir + "/cords/" + *cord.art))) << qPrintable(*cord.art);
        beads.insert(*cord.art);
    }
    QSet<QString> sounds;
    for (auto it = host.sounds.cbegin(); it != host.sounds.cend(); ++it) {
        EXPECT_TRUE(fileKeyMatches(*it, it.key(), readAll(hostDir + "/sounds/" + *it))) << qPrintable(*it);
        sounds.insert(*it);
    }
    // Nothing stale: every file on the host is one that the catalog names.
    const auto listed = [this](const QString& folder) {
        const QStringList files = QDir(hostDir + '/' + folder).entryList(QDir::Files);
        return QSet<QString>(files.begin(), files.end());
    };
    EXPECT_EQ(listed("art"), art);
    EXPECT_EQ(listed("cords"), beads);
    EXPECT_EQ(listed("sounds"), sounds);
}

} // namespace
