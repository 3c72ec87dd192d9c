#include "CatalogBuilder.hpp"

#include "overlay/CharmPhysics.hpp"

#include "platform/SafeName.hpp"
#include "services/CatalogDocument.hpp"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// A file that cannot be opened reads as empty bytes, just like an empty file, so a comparison of
// two reads says something only when the files are known to exist.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the parent folders and replaces an existing file. The assertion leaves this helper only,
// not the test that called it. The file is closed on return, so a build started afterwards sees
// all the bytes.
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
        .arg(width)
        .arg(height)
        .arg(width / 2)
        .arg(height / 2)
        .arg(r)
        .arg(QString::fromLatin1(fill))
        .toUtf8();
}

QJsonObject charm(const QString& id, const QString& collection, bool withAsset = true)
{
    QJsonObject o{{"id", id},
                  {"name", id},
                  {"origin", "Somewhere"},
                  {"story", "A story."},
                  {"systemSymbol", "sparkles"},
                  {"ritualTitle", "Ritual"},
                  {"collection", collection}};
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
        {"cords", QJsonArray{QJsonObject{{"id", "jadeBeads"},
                                         {"name", "Jade"},
                                         {"bead", 8},
                                         {"gap", 2},
                                         {"thread", "#2f4f3a"},
                                         {"spacer", "#e8e0c8"},
                                         {"fallback", "#4f9a76"}}}},
        {"drop", QJsonObject{{"id", "d1"},
                             {"title", "New"},
                             {"text", "Text"},
                             {"featured", QJsonArray{"planetMoon"}},
                             {"charms", QJsonArray{"planetMoon", "daruma"}}}},
    };
}

// Each test gets its own folder with a source that builds. Tests then change single files or
// options and build again, so the output of an earlier build is still there when the next one
// runs.
class CatalogBuilderTest : public ::testing::Test {
protected:
    // No SVG is written for "unpainted", which gives the one warning of a good build. Each circle
    // has its own colour, by which the contact sheet test tells the tiles apart. A failed
    // assertion here keeps the test body from running.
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
        // Not a playable sound. The build accepts it all the same, and its key is checked against
        // these bytes.
        writeFile(options.sourceDir + QStringLiteral("/sounds/chime.wav"), "RIFF-test-sound");
    }

    // Replaces the whole source file, so an edit has to start from a complete object such as
    // sampleSource().
    void writeSource(const QJsonObject& source)
    {
        writeFile(options.sourceDir + QStringLiteral("/catalog.source.json"), QJsonDocument(source).toJson());
    }

    // When the catalog cannot be read, the failure is recorded and an empty document comes back,
    // so the caller carries on with no charms.
    CatalogDocument readCatalog(const QString& dir)
    {
        const auto doc = CatalogDocument::read(readAll(dir + QStringLiteral("/catalog.json")));
        EXPECT_TRUE(doc.has_value()) << qPrintable(dir);
        return doc.value_or(CatalogDocument{});
    }

    // Keeps the order of the document, so comparing these lists checks the order of the charms as
    // well as which ones are there.
    static QStringList ids(const CatalogDocument& doc)
    {
        QStringList list;
        for (const CharmDefinition& c : doc.charms)
            list.append(c.id.rawValue);
        return list;
    }

    // Declared before use by SetUp and deleted with its contents when the fixture goes, so nothing
    // that a test builds outlives it.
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
    // A drawer with no charm in a copy is left out of that copy; both carry the drop, the resource copy naming
    // only the drop's charms it holds.
    EXPECT_EQ(resource.drawers(), (QList<Drawer>{{"World", "World"}, {"Personal", "Personal"}}));
    EXPECT_EQ(host.drawers().size(), 3);
    ASSERT_TRUE(resource.drop.has_value());
    ASSERT_TRUE(host.drop.has_value());
    EXPECT_EQ(resource.drop->id, host.drop->id);
    EXPECT_EQ(resource.drop->title, host.drop->title);
    EXPECT_EQ(resource.drop->charms, QStringList{"daruma"});
    EXPECT_EQ(resource.drop->featured, QStringList{});
    EXPECT_EQ(host.drop->charms, (QStringList{"planetMoon", "daruma"}));
    EXPECT_EQ(host.drop->featured, QStringList{"planetMoon"});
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
    // The longer side becomes 512 and the other follows in proportion: 200 x 100 is scaled by 2.56
    // to 512 x 256. For 300 x 1 the height would be 1.7 and is expected as 2, so a thin picture
    // keeps some height.
    const struct {
        int width, height, expectedWidth, expectedHeight;
    } cases[] = {{100, 100, 512, 512}, {200, 100, 512, 256}, {60, 120, 256, 512}, {300, 1, 512, 2}};
    for (const auto& c : cases) {
        QString error;
        const auto png = CatalogBuilder::renderSvgToPng(circleSvg(c.width, c.height, "#ff0000"), 512, &error);
        ASSERT_TRUE(png.has_value()) << qPrintable(error);
        // The hex escape ends at the P, which is not a hex digit, so this is the byte 0x89
        // followed by "PNG".
        ASSERT_TRUE(png->startsWith("\x89PNG"));
        const QImage image = QImage::fromData(*png, "PNG");
        ASSERT_EQ(image.size(), QSize(c.expectedWidth, c.expectedHeight)) << c.width << "x" << c.height;
        EXPECT_TRUE(image.hasAlphaChannel());
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        // The 300 x 1 picture has a circle of radius 0 and therefore no red centre to look at.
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
    // Compares the optional results of two separate renderings, bytes included. Keys depend on the
    // bytes, so a rendering that varied would give an unchanged picture a new key.
    EXPECT_EQ(CatalogBuilder::renderSvgToPng(svg, 512), CatalogBuilder::renderSvgToPng(svg, 512));

    ASSERT_TRUE(CatalogBuilder(options).build().ok);
    const QByteArray first = readAll(options.hostDir + "/catalog.json");
    const QStringList firstArt = QDir(options.hostDir + "/art").entryList(QDir::Files);
    // This build runs over the output of the first one, so it also shows that files already there
    // change neither the catalog nor the set of keyed names.
    ASSERT_TRUE(CatalogBuilder(options).build().ok);
    EXPECT_EQ(readAll(options.hostDir + "/catalog.json"), first);
    EXPECT_EQ(QDir(options.hostDir + "/art").entryList(QDir::Files), firstArt);
}

TEST_F(CatalogBuilderTest, ANewPictureGetsANewKeyAndTheOldFileGoes)
{
    ASSERT_TRUE(CatalogBuilder(options).build().ok);
    // nazar is the first charm of the sample source, and its picture is the one replaced next.
    const auto before = readCatalog(options.hostDir).charms.first().art;
    writeFile(options.sourceDir + "/art/nazar.svg", circleSvg(100, 100, "#00aa00"));
    ASSERT_TRUE(CatalogBuilder(options).build().ok);
    const auto after = readCatalog(options.hostDir).charms.first().art;
    ASSERT_TRUE(before && after);
    EXPECT_NE(*before, *after);
    // The pattern takes in nazar's picture under whatever key it has. Finding just the new name
    // proves that the build removed the old file.
    const QStringList nazarFiles = QDir(options.hostDir + "/art").entryList({"nazar.*"}, QDir::Files);
    EXPECT_EQ(nazarFiles, QStringList{*after});
    // The bundle's file name stays the same when the picture changes, so here it is the content
    // that has to be new.
    EXPECT_EQ(readAll(options.bundleDir + "/Charms/nazar.png"), readAll(options.hostDir + "/art/" + *after));

    // A charm moved to the host only loses its bundle picture.
    QJsonObject source = sampleSource();
    // Qt's JSON values are copies. The changed charm has to go back into the array and the array
    // back into the object, or the edit is lost.
    QJsonArray charms = source.value("charms").toArray();
    QJsonObject daruma = charms.at(1).toObject();
    daruma.insert("hostOnly", true);
    charms.replace(1, daruma);
    source.insert("charms", charms);
    writeSource(source);
    ASSERT_TRUE(CatalogBuilder(options).build().ok);
    // The earlier builds put this file there, so it is gone only if the last build cleared it
    // away.
    EXPECT_FALSE(QFileInfo::exists(options.bundleDir + "/Charms/daruma.png"));
    EXPECT_EQ(ids(readCatalog(options.bundleDir)), (QStringList{"nazar", "emoji", "unpainted"}));
}

TEST_F(CatalogBuilderTest, WritesAContactSheetOfEveryPicture)
{
    options.contactSheet = tmp.path() + QStringLiteral("/out/contact-sheet.png");
    const CatalogBuildResult result = CatalogBuilder(options).build();
    ASSERT_TRUE(result.ok) << qPrintable(result.error);
    const QImage sheet(options.contactSheet);
    // The sheet is ten tiles wide even when four are filled: 10 x 176 = 1760 pixels.
    ASSERT_FALSE(sheet.isNull());
    // nazar, daruma, planetMoon and the jade bead: four tiles in one row of ten.
    EXPECT_EQ(sheet.size(), QSize(10 * 176, 176));
    // Looks through one 176 x 176 tile; tile 1 covers x from 176 to 351. The mask drops the alpha
    // byte of the pixel. The match is exact, so blended edge pixels do not count and the flat
    // inside of a circle has to show.
    const auto hasColour = [&](int tile, QRgb colour) {
        for (int y = 0; y < 176; ++y)
            for (int x = tile * 176; x < (tile + 1) * 176; ++x)
                if ((sheet.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                    return true;
        return false;
    };
    // Tiles follow the order of the charms in the source, then come the cords. emoji and unpainted
    // have no picture and take up no tile, which is why planetMoon is at 2.
    EXPECT_TRUE(hasColour(0, qRgb(0x1f, 0x5f, 0xbf))) << "nazar";
    EXPECT_TRUE(hasColour(1, qRgb(0xc8, 0x10, 0x2e))) << "daruma";
    EXPECT_TRUE(hasColour(2, qRgb(0xd9, 0xa4, 0x41))) << "planetMoon";
    EXPECT_TRUE(hasColour(3, qRgb(0x4f, 0x9a, 0x76))) << "the jade bead";
    EXPECT_FALSE(hasColour(4, qRgb(0x4f, 0x9a, 0x76))) << "no fifth picture";

    // Without the option nothing is written.
    QFile::remove(options.contactSheet);
    // The sheet of the first build was removed above, so a file found afterwards could come only
    // from this build.
    options.contactSheet.clear();
    ASSERT_TRUE(CatalogBuilder(options).build().ok);
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + QStringLiteral("/out/contact-sheet.png")));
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
        {"hand-written art key", editCharm(0, [](QJsonObject& c) { c.insert("art", "nazar.0123456789abcdef.png"); }),
         "added by the builder"},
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
        {"cord art by hand", editCord([](QJsonObject& c) { c.insert("art", "jadeBeads.0123456789abcdef.png"); }),
         "added by the builder"},
        {"drop on the host only",
         [](QJsonObject& s) {
             QJsonObject drop = s.value("drop").toObject();
             drop.insert("hostOnly", true);
             s.insert("drop", drop);
         },
         "hostOnly"},
        {"drop naming an unknown charm",
         [](QJsonObject& s) {
             QJsonObject drop = s.value("drop").toObject();
             drop.insert("featured", QJsonArray{"ghost"});
             s.insert("drop", drop);
         },
         "ghost"},
        {"drop without featured",
         [](QJsonObject& s) {
             QJsonObject drop = s.value("drop").toObject();
             drop.remove("featured");
             s.insert("drop", drop);
         },
         "featured"},
        {"no charms", [](QJsonObject& s) { s.insert("charms", QJsonArray{}); }, "charms"},
        {"drawer of three strings",
         [](QJsonObject& s) {
             QJsonArray drawers = s.value("collections").toArray();
             drawers.append(QJsonArray{"a", "b", "c"});
             s.insert("collections", drawers);
         },
         "collections"},
        {"hand-written sounds",
         [](QJsonObject& s) {
             s.insert("sounds", QJsonObject{{"chime", "chime.0123456789abcdef.wav"}});
         },
         "sounds"},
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
    // The error has to name the file, since a catalog can have many pictures.
    writeFile(options.sourceDir + "/art/daruma.svg", "<svg this is not xml");
    CatalogBuildResult result = CatalogBuilder(options).build();
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains("daruma.svg")) << qPrintable(result.error);

    // The picture is mended before the next thing is broken. Otherwise the build could stop at the
    // old fault and the message would prove nothing about the new one.
    writeFile(options.sourceDir + "/art/daruma.svg", circleSvg(80, 100, "#c8102e"));
    writeFile(options.sourceDir + "/sounds/bad name.wav", "x");
    result = CatalogBuilder(options).build();
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains("bad name.wav")) << qPrintable(result.error);
    QFile::remove(options.sourceDir + "/sounds/bad name.wav");

    // Cut off inside the array, so the file can be read but not parsed. The case after it removes
    // the file and expects a different message.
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
    // Needs both environment variables and a finished catalog build. A failed assertion here skips
    // the test body, so the tests can use `source`, `resource` and `host` without checking them
    // again.
    void SetUp() override
    {
        buildDir = qEnvironmentVariable("VELMORA_BUILD_DIR");
        sourceDir = qEnvironmentVariable("VELMORA_SOURCE_DIR");
        ASSERT_FALSE(buildDir.isEmpty());
        ASSERT_FALSE(sourceDir.isEmpty());
        bundleDir = buildDir + "/share/velmora/Velmora_Velmora.bundle";
        hostDir = buildDir + "/catalog-host";
        // The source is read as plain JSON beside the two built catalogs because hostOnlyIds takes
        // the hostOnly flags from it.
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

    // A charm without the flag counts as not host-only, since toBool() gives false for a missing
    // value.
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
    // The resource copy may leave out the host-only charms and nothing else: with 120 charms in
    // the source and 5 of them flagged, it must hold 115.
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
    // The expected order is built from the resource copy, and host-only charms are then put in
    // where the host has them. Host order a, b, c with b host-only starts as a, c and becomes a,
    // b, c. A resource charm that is missing on the host or out of order still shows up as a
    // difference.
    QStringList expected;
    for (const CharmDefinition& c : resource.charms) {
        EXPECT_FALSE(hostOnly.contains(c.id.rawValue)) << qPrintable(c.id.rawValue);
        expected.append(c.id.rawValue);
    }
    QStringList actual;
    for (const CharmDefinition& c : host.charms)
        actual.append(c.id.rawValue);
    // Goes through the host's list from the front, so all earlier places are already filled when
    // an id is inserted at its own index.
    for (const QString& id : actual)
        if (hostOnly.contains(id))
            expected.insert(actual.indexOf(id), id);
    EXPECT_EQ(actual, expected);
    // Charms are matched by id, since their positions in the two copies differ once a host-only
    // charm stands between them.
    for (qsizetype i = 0; i < resource.charms.size(); ++i)
        EXPECT_EQ(resource.charms.at(i), host.charms.at(actual.indexOf(resource.charms.at(i).id.rawValue)));
}

TEST_F(CatalogBuildTreeTest, EveryPaintedCharmHasItsPictureInTheBundle)
{
    for (const CharmDefinition& c : resource.charms) {
        if (!c.assetName)
            continue;
        // The SVG in the source tree decides, and the checks go both ways: a painted charm must
        // have a picture and a key, and an unpainted one must have neither.
        const bool painted = QFileInfo::exists(sourceDir + "/catalog/art/" + *c.assetName + ".svg");
        const QString png = bundleDir + "/Charms/" + *c.assetName + ".png";
        EXPECT_EQ(QFileInfo::exists(png), painted) << qPrintable(png);
        EXPECT_EQ(c.art.has_value(), painted) << qPrintable(c.id.rawValue);
        if (painted) {
            const QImage image(png);
            EXPECT_EQ(std::max(image.width(), image.height()), 512) << qPrintable(png);
            // The empty fallback keeps a missing key an ordinary failed check instead of reading
            // an empty optional.
            EXPECT_TRUE(fileKeyMatches(c.art.value_or(""), *c.assetName, readAll(png))) << qPrintable(png);
        }
    }
    // Looks for the picture under the charm's id, the name it would have if the asset is named
    // after the charm.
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
        EXPECT_TRUE(fileKeyMatches(*cord.art, cord.id, readAll(hostDir + "/cords/" + *cord.art)))
            << qPrintable(*cord.art);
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

// The drawers of the settings window's sidebar, each with its own icon.
const QStringList kDrawers = {
    "World",           "Faith & blessings", "Originals",        "Little Joys",   "Life Goals",  "Dream Cars",
    "Dream Bikes",     "Celebrations",      "Fireworks",        "Lantern Light", "Christmas",   "Initials",
    "Zodiac",          "Plush Moodies",     "Phone Strap Core", "Beauty Bag",    "Snack Shelf", "Screen Dreams",
    "Aesthetic Cores", "Handmade Tassels",  "Coffee Bar",       "Planets",       "Good Vibes",  "Clay Cuties",
    "Bells",           "Door Charms",       "Personal"};

// The charms that have their own ritual push and chime.
const QStringList kNamedCharms = {
    "nazar",           "daruma",         "scarab",   "drishtiBommai", "horseshoe",      "windChime",  "candleLantern",
    "crimsonTrackCar", "dumpling",       "chakri",   "snowGlobe",     "kumihimoTassel", "planetMoon", "acorn",
    "alebrije",        "aquarius",       "aries",    "avocado",       "axolotl",        "baklava",    "believeYourself",
    "bentoBox",        "booksOpenMinds", "cancer",   "candyCane",     "capybara",       "cassette",   "donut",
    "gemini",          "goldfish",       "gradCap",  "gymBuddy",      "hedgehog",       "honeyBee",   "icedLatte",
    "jalebi",          "katana",         "ladybug",  "leo",           "lipstick",       "loveLock",   "macaron",
    "makeTodayCount",  "mochiCat",       "mooncake", "penguin",       "pisces",         "reindeer",   "schoolHandBell",
    "scorpio",         "seaOtter",       "shuriken", "snowman",       "strawHat",       "taco",       "tinyKey",
    "waffle",          "watermelon",     "windBell", "photo"};

// Gives an empty string for an id that the document does not have, so the tests below also use it
// to ask whether a charm is there at all.
QString drawerOf(const CatalogDocument& doc, const QString& id)
{
    for (const CharmDefinition& c : doc.charms)
        if (c.id.rawValue == id)
            return c.collection;
    return {};
}

TEST_F(CatalogBuildTreeTest, EveryDrawerOfTheSidebarIsFilledAndPersonalComesLast)
{
    for (const CatalogDocument* doc : {&host, &resource}) {
        const QList<Drawer> drawers = doc->drawers();
        QStringList ids;
        for (const Drawer& d : drawers)
            ids.append(d.id);
        for (const QString& name : kDrawers)
            EXPECT_TRUE(ids.contains(name)) << qPrintable(name) << (doc == &host ? " (host)" : " (resource)");
        ASSERT_FALSE(ids.isEmpty());
        EXPECT_EQ(ids.last(), "Personal");
        QMap<QString, int> counts;
        for (const CharmDefinition& c : doc->charms) {
            EXPECT_TRUE(ids.contains(c.collection))
                << qPrintable(c.id.rawValue) << " is in " << qPrintable(c.collection);
            ++counts[c.collection];
        }
        for (const QString& id : ids)
            EXPECT_GE(counts.value(id), 1) << qPrintable(id);
        EXPECT_EQ(drawerOf(*doc, "emoji"), "Personal");
        EXPECT_EQ(drawerOf(*doc, "photo"), "Personal");
    }
    EXPECT_EQ(resource.charms.first().id.rawValue, "nazar");
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        EXPECT_EQ(drawerOf(host, QStringLiteral("initial") + QChar(letter)), "Initials") << letter;
    for (const QString& id : kNamedCharms)
        EXPECT_FALSE(drawerOf(host, id).isEmpty()) << qPrintable(id) << " is missing";
    ASSERT_TRUE(host.cords.has_value());
    EXPECT_GE(host.cords->size(), 6);
    for (const BeadCord& cord : *host.cords)
        EXPECT_TRUE(cord.art.has_value()) << qPrintable(cord.id);

    // The host's drop presents charms that the first refresh brings, so they are marked new.
    ASSERT_TRUE(host.drop.has_value());
    EXPECT_GE(host.drop->featured.size(), 3);
    for (const QString& id : host.drop->charms) {
        EXPECT_FALSE(drawerOf(host, id).isEmpty()) << qPrintable(id);
        EXPECT_TRUE(drawerOf(resource, id).isEmpty()) << qPrintable(id) << " is already in the resource copy";
    }
    for (const QString& id : host.drop->featured)
        EXPECT_TRUE(host.drop->charms.contains(id)) << qPrintable(id);
}

// What a picture is made of: where its opaque rows lie, and how much of it is see-through away from its
// outline (a pixel whose neighbours two pixels around are all at least half opaque, yet is not opaque itself).
struct Coverage {
    // Both stay -1 when no row has an opaque pixel, which is how a caller recognises an empty
    // picture.
    int top = -1, bottom = -1;
    qint64 opaque = 0;
    qint64 innerTranslucent = 0;
};

Coverage coverageOf(const QImage& image)
{
    const int w = image.width(), h = image.height();
    // Reads each pixel as a 32-bit QRgb, so the image has to be in a format such as ARGB32.
    // Callers convert before they come here.
    const auto alpha = [&](int x, int y) { return qAlpha(reinterpret_cast<const QRgb*>(image.constScanLine(y))[x]); };
    Coverage c;
    for (int y = 0; y < h; ++y) {
        bool any = false;
        for (int x = 0; x < w; ++x) {
            const int a = alpha(x, y);
            // Half opaque is enough to count as part of the shape, so the soft outer half of an
            // edge is left out.
            if (a >= 128) {
                ++c.opaque;
                any = true;
            }
            // From 250 up a pixel passes as solid, which allows for small rounding differences in
            // the rendering.
            if (a >= 250)
                continue;
            // The 5 x 5 square includes the pixel itself, so what is counted has an alpha from 128
            // to 249. A clear hole is not counted, and neither is a soft edge, since it has clear
            // pixels within two steps.
            bool inside = true;
            for (int dy = -2; dy <= 2 && inside; ++dy)
                for (int dx = -2; dx <= 2 && inside; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    // The bounds are tested before the pixel is read. A neighbour outside the
                    // image counts as clear, so the outermost two rows and columns are never
                    // inside.
                    inside = nx >= 0 && ny >= 0 && nx < w && ny < h && alpha(nx, ny) >= 128;
                }
            c.innerTranslucent += inside;
        }
        if (any) {
            // `top` is set once, at the first opaque row, while `bottom` moves on with each later
            // one.
            if (c.top < 0)
                c.top = y;
            c.bottom = y;
        }
    }
    return c;
}

// Opaque columns of one row, as [first, last], or {-1, -1}.
std::pair<int, int> opaqueSpan(const QImage& image, int y)
{
    // Reads 32-bit pixels like coverageOf. Gaps between the first and last opaque column are not
    // noticed: two thin posts give as wide a span as a solid bar.
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(row[x]) >= 128) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return {first, last};
}

// The opaque pixels joined to the topmost opaque row, through opaque neighbours: what the loop holds up.
qint64 heldByTheLoop(const QImage& image, int top)
{
    const int w = image.width(), h = image.height();
    const auto opaque = [&](int x, int y) {
        return qAlpha(reinterpret_cast<const QRgb*>(image.constScanLine(y))[x]) >= 128;
    };
    std::vector<char> seen(size_t(w) * size_t(h), 0);
    std::vector<std::pair<int, int>> stack;
    qint64 held = 0;
    const auto visit = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h || seen[size_t(y) * w + x] || !opaque(x, y))
            return;
        seen[size_t(y) * w + x] = 1;
        ++held;
        stack.emplace_back(x, y);
    };
    for (int x = 0; x < w; ++x)
        visit(x, top);
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                visit(x + dx, y + dy);
    }
    return held;
}

TEST(PictureCoverage, TheLoopHoldsWhatTouchesIt)
{
    QImage picture(60, 60, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.fillRect(28, 2, 4, 20, Qt::black); // the bail
    p.fillRect(10, 22, 40, 20, Qt::red); // the body, touching it
    p.fillRect(10, 50, 10, 5, Qt::blue); // a loose piece
    p.end();
    EXPECT_EQ(heldByTheLoop(picture, 2), 4 * 20 + 40 * 20);
}

TEST(PictureCoverage, CountsTranslucentPatchesButNotSoftEdges)
{
    QImage picture(100, 100, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::red);
    p.drawEllipse(QPointF(50, 50), 40, 40);
    Coverage c = coverageOf(picture);
    // A circle of radius 40 around 50 covers rows 10 to 89. Its area is about 5027 pixels, and the
    // 80 allowed below are for the rounding at the edge.
    EXPECT_EQ(c.top, 10);
    EXPECT_EQ(c.bottom, 89);
    EXPECT_NEAR(double(c.opaque), 3.14159 * 40 * 40, 80);
    EXPECT_EQ(c.innerTranslucent, 0) << "a soft edge is not a see-through body";

    // Source mode replaces the pixels together with their alpha. Ordinary painting would blend the
    // blue onto the opaque red and leave nothing translucent. The alpha of 160 lies in the range
    // that coverageOf counts.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setBrush(QColor(0, 0, 255, 160));
    // The corners are about 22 from the centre, well inside the circle, so all 800 pixels have a
    // covered neighbourhood.
    p.drawRect(30, 40, 40, 20);
    p.end();
    c = coverageOf(picture);
    EXPECT_NEAR(double(c.innerTranslucent), 40 * 20, 40 * 20 * 0.15);
}

TEST_F(CatalogBuildTreeTest, EveryPictureHangsFromALoopAtTheTopCentreAndIsSolidInside)
{
    int checked = 0;
    for (const CharmDefinition& c : host.charms) {
        if (!c.art)
            continue;
        const QImage image = QImage(hostDir + "/art/" + *c.art).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull()) << qPrintable(*c.art);
        const Coverage cover = coverageOf(image);
        ASSERT_GE(cover.top, 0) << qPrintable(c.id.rawValue) << " is empty";
        const int height = cover.bottom - cover.top + 1;
        const int side = std::max(image.width(), image.height());
        // The loop: every opaque pixel of the top 6% of the opaque rows lies close around the centre column.
        const int band = std::max(1, int(height * 0.06));
        int left = image.width(), right = -1;
        for (int y = cover.top; y < cover.top + band; ++y) {
            const auto [first, last] = opaqueSpan(image, y);
            if (first >= 0) {
                left = std::min(left, first);
                right = std::max(right, last);
            }
        }
        EXPECT_LE(std::abs((left + right) / 2.0 - image.width() / 2.0), side * 0.03)
            << qPrintable(c.id.rawValue) << ": the loop is off centre";
        EXPECT_LE(right - left, side * 0.18) << qPrintable(c.id.rawValue) << ": the top is wider than a loop";
        // Solid inside: the body is opaque wherever it is not an edge.
        EXPECT_LE(double(cover.innerTranslucent), cover.opaque * 0.005)
            << qPrintable(c.id.rawValue) << ": translucent inside";
        // Hanging together: nearly everything is joined to the loop (a few sparkles may float beside it).
        EXPECT_GE(double(heldByTheLoop(image, cover.top)), cover.opaque * 0.95)
            << qPrintable(c.id.rawValue) << ": parts hang loose";
        const auto [first, last] = opaqueSpan(image, cover.top + int(height * c.massY.value_or(0.5)));
        EXPECT_GE(last - first, side / 20) << qPrintable(c.id.rawValue) << ": little body at the mass point's height";
        ++checked;
    }
    EXPECT_GE(checked, 100);
}

TEST_F(CatalogBuildTreeTest, NoTwoPicturesAreTheSame)
{
    QMap<QByteArray, QString> seen;
    const auto check = [&](const QString& path, const QString& who) {
        const QByteArray bytes = readAll(path);
        ASSERT_FALSE(bytes.isEmpty()) << qPrintable(path);
        const QImage image = QImage::fromData(bytes, "PNG").convertToFormat(QImage::Format_ARGB32);
        const QByteArray pixels(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
        EXPECT_FALSE(seen.contains(pixels))
            << qPrintable(who) << " looks exactly like " << qPrintable(seen.value(pixels));
        seen.insert(pixels, who);
    };
    QSet<QString> keys;
    for (const CharmDefinition& c : host.charms)
        if (c.art && !keys.contains(*c.art)) {
            keys.insert(*c.art);
            check(hostDir + "/art/" + *c.art, c.id.rawValue);
        }
    for (const BeadCord& cord : host.cords.value_or(QList<BeadCord>{}))
        if (cord.art)
            check(hostDir + "/cords/" + *cord.art, cord.id);
    EXPECT_GE(seen.size(), 100);
}

// Plain text: no markup, no control characters, no stray spaces.
bool isPlain(const QString& text)
{
    static const QRegularExpression markup(QStringLiteral("[<>{}\\\\]|&[a-zA-Z#0-9]+;|\\*\\*|__"));
    if (text.trimmed().isEmpty() || text.trimmed() != text || text.contains(QStringLiteral("  ")))
        return false;
    for (QChar ch : text)
        if (ch.category() == QChar::Other_Control || ch.category() == QChar::Separator_Line
            || ch.category() == QChar::Separator_Paragraph)
            return false;
    return !markup.match(text).hasMatch();
}

TEST_F(CatalogBuildTreeTest, EveryTextIsPlainAndNotEmpty)
{
    EXPECT_FALSE(isPlain("")) << "empty";
    EXPECT_FALSE(isPlain(" padded")) << "padded";
    EXPECT_FALSE(isPlain("a <b>bold</b> word")) << "markup";
    EXPECT_FALSE(isPlain("two\nlines")) << "line break";
    EXPECT_TRUE(isPlain("Ward off the evil eye"));

    for (const CharmDefinition& c : host.charms) {
        for (const QString& text : {c.name, c.origin, c.story, c.ritualTitle, c.systemSymbol, c.collection})
            EXPECT_TRUE(isPlain(text)) << qPrintable(c.id.rawValue) << ": \"" << qPrintable(text) << "\"";
        EXPECT_TRUE(c.story.endsWith(u'.') || c.story.endsWith(u'!'))
            << qPrintable(c.id.rawValue) << ": the story is not whole";
    }
    for (const BeadCord& cord : host.cords.value_or(QList<BeadCord>{}))
        EXPECT_TRUE(isPlain(cord.name)) << qPrintable(cord.id);
    for (const Drawer& d : host.drawers())
        EXPECT_TRUE(isPlain(d.id) && isPlain(d.name)) << qPrintable(d.id);
    ASSERT_TRUE(host.drop.has_value());
    for (const QString& text : {host.drop->title, host.drop->text, host.drop->accent.value_or("none")})
        EXPECT_TRUE(isPlain(text)) << qPrintable(text);
}

// Charms whose effects take their ritual over (a show or an ambience) are left to their effect description.
TEST_F(CatalogBuildTreeTest, EveryCharmWithoutAnEffectHasItsOwnRitualPush)
{
    // What CharmPhysics answers for an id it does not know. A charm that gets the same push has no
    // entry of its own, or one that cannot be told from the default.
    const RitualImpulse fallback = CharmPhysics::ritual("no such charm");
    int checked = 0;
    for (const CharmDefinition& c : host.charms) {
        if (host.effects.contains(c.id))
            continue;
        EXPECT_NE(CharmPhysics::ritual(c.id.rawValue.toStdString()), fallback) << qPrintable(c.id.rawValue);
        ++checked;
    }
    // Makes sure that enough charms without an effect were left to compare.
    EXPECT_GE(checked, 100);
}

} // namespace
