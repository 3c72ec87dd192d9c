#include "CatalogBuilder.hpp"

#include "platform/AtomicFile.hpp"
#include "platform/JsonReader.hpp"
#include "platform/SafeName.hpp"
#include "services/CatalogDocument.hpp"
#include "services/CharmDefinition.hpp"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QFont>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>

#include <cmath>
#include <stdexcept>

namespace velmora {

namespace {

// Applies to each source file by itself; a file of exactly this size is still accepted.
constexpr qint64 kMaxSourceBytes = 16 * 1024 * 1024;
constexpr int kMaxArtSide = 4096;
constexpr int kDotsPerMeter = 2835; // 72 dpi, fixed so the PNG does not depend on the screen of the build machine

// Carries a message from any helper up to build(), which catches this type alone. Decoder
// exceptions therefore have to be converted through fail() on the way, or they would leave
// build().
class BuildError : public std::runtime_error {
public:
    explicit BuildError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Since this never returns, code after a failed check can rely on the condition, for example
// dereference an optional it has just tested.
[[noreturn]] void fail(const QString& message)
{
    throw BuildError(message);
}

QByteArray readSource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    // The size is checked before reading, so an oversized file is never loaded into memory.
    if (file.size() > kMaxSourceBytes)
        fail(QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(kMaxSourceBytes));
    return file.readAll();
}

// Takes six hex digits after the hash, so "#abc" and forms with alpha are refused. A missing key
// arrives as an undefined value and gives false, which is why callers test optional colours for
// presence first.
bool isColour(const QJsonValue& value)
{
    static const QRegularExpression pattern(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    return value.isString() && pattern.match(value.toString()).hasMatch();
}

bool isExtension(QStringView ext)
{
    if (ext.isEmpty() || ext.size() > 8)
        return false;
    for (QChar c : ext)
        if (!(c.isDigit() || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    return true;
}

// Takes the optional "hostOnly" flag off a source object: it tells the builder which copies carry the entry
// and is no key of the catalog document.
bool takeHostOnly(QJsonObject& object, const QString& what)
{
    const QJsonValue flag = object.take(QStringLiteral("hostOnly"));
    if (flag.isUndefined() || flag.isNull())
        return false;
    // A number or a string such as "true" stops the build, since toBool() would quietly read it as
    // false and put the entry into both copies.
    if (!flag.isBool())
        fail(QStringLiteral("%1: \"hostOnly\" must be true or false").arg(what));
    return flag.toBool();
}

void refuseHandWrittenKey(const QJsonObject& object, const QString& what)
{
    if (object.contains(QStringLiteral("art")))
        fail(QStringLiteral("%1: \"art\" is a file key and is added by the builder; remove it from the source")
                 .arg(what));
}

// One output tree: writes files only when their bytes changed (so unchanged pictures keep their times) and
// afterwards removes the files of its managed folders that this build did not produce.
class TreeWriter {
public:
    explicit TreeWriter(QString root) : root_(std::move(root)) {}

    void write(const QString& relativePath, const QByteArray& bytes)
    {
        const QString path = root_ + u'/' + relativePath;
        // Recorded before the comparison below, so a file left unchanged also counts as produced
        // and survives prune(). Both places use absoluteFilePath() so that the strings match.
        written_.insert(QFileInfo(path).absoluteFilePath());
        QFile existing(path);
        // The size comparison comes first and spares reading the old file when the lengths already
        // differ.
        if (existing.open(QIODevice::ReadOnly) && existing.size() == bytes.size() && existing.readAll() == bytes)
            return;
        existing.close();
        QString error;
        if (!writeFileAtomically(path, bytes, &error))
            fail(QStringLiteral("cannot write %1: %2").arg(path, error));
    }

    // Call this after the last write to the folder, because any file not yet recorded is deleted.
    // Hidden files are included, subfolders are not entered, and a folder that does not exist
    // lists nothing.
    void prune(const QString& folder) const
    {
        const QDir dir(root_ + u'/' + folder);
        const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo& entry : entries) {
            if (written_.contains(entry.absoluteFilePath()))
                continue;
            if (!QFile::remove(entry.absoluteFilePath()))
                fail(QStringLiteral("cannot remove the stale file %1").arg(entry.absoluteFilePath()));
        }
    }

private:
    QString root_;
    QSet<QString> written_;
};

// One output file in memory. The key is the file name made from the name, the bytes and the
// extension, and it is also what the catalog stores to refer to the file.
struct Picture {
    QString key;
    QByteArray png;
};

// The JSON object is what goes into the catalogs, while the other fields are decoded copies used
// for checks, lookups and choosing the copies.
struct SourceCharm {
    QJsonObject object; // without "hostOnly", with "art" when the picture exists
    QString id;
    QString collection;
    std::optional<QString> assetName;
    bool hostOnly = false;
};

// The picture <folder><name>.svg rendered and keyed, or nothing when there is no such file; a broken SVG fails.
std::optional<Picture> renderPicture(const QString& folder, const QString& name, int side)
{
    // The folder is joined without a separator, so callers pass it with a trailing slash.
    const QString svgPath = folder + name + QStringLiteral(".svg");
    if (!QFileInfo::exists(svgPath))
        return std::nullopt;
    QString error;
    const auto png = CatalogBuilder::renderSvgToPng(readSource(svgPath), side, &error);
    if (!png)
        fail(QStringLiteral("%1: %2").arg(svgPath, error));
    // The key is made from the rendered PNG and not from the SVG text, so an edit that changes no
    // byte of the output keeps the key.
    return Picture{makeFileKey(name, *png, QStringLiteral("png")), *png};
}

} // namespace

CatalogBuilder::CatalogBuilder(CatalogBuildOptions options) : options_(std::move(options)) {}

// Reports failure through an empty result and the optional error text instead of throwing, so it
// can be used without a build. The long side of the picture gets the requested length and the
// other follows the proportions.
std::optional<QByteArray> CatalogBuilder::renderSvgToPng(const QByteArray& svg, int longSide, QString* error)
{
    const auto refuse = [error](const QString& why) -> std::optional<QByteArray> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (longSide < 1 || longSide > kMaxArtSide)
        return refuse(QStringLiteral("picture side %1 is outside 1...%2").arg(longSide).arg(kMaxArtSide));

    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return refuse(QStringLiteral("not a valid SVG document"));
    const QRectF viewBox = renderer.viewBoxF();
    // The viewBox decides the proportions; the document's default size is the fallback when it is
    // empty.
    const QSizeF size = viewBox.isEmpty() ? QSizeF(renderer.defaultSize()) : viewBox.size();
    // Written as a negated condition so that NaN is refused too, since every comparison with it is
    // false.
    if (!(size.width() > 0 && size.height() > 0 && std::isfinite(size.width()) && std::isfinite(size.height())))
        return refuse(QStringLiteral("the SVG has no size (give it a viewBox)"));

    // A viewBox of 100 x 40 at a long side of 256 gives 256 x 102, from 102.4. One of 1000 x 1
    // would round to a height of 0, so the short side is held at 1 pixel or more.
    int width = longSide;
    int height = longSide;
    if (size.width() >= size.height())
        height = std::max(1, int(std::lround(longSide * size.height() / size.width())));
    else
        width = std::max(1, int(std::lround(longSide * size.width() / size.height())));

    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return refuse(QStringLiteral("cannot allocate a %1 x %2 picture").arg(width).arg(height));
    // A new QImage has undefined pixels, so it is cleared before anything is drawn over it.
    image.fill(Qt::transparent);
    image.setDotsPerMeterX(kDotsPerMeter);
    image.setDotsPerMeterY(kDotsPerMeter);
    {
        // The inner block ends the painter before the image is encoded.
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        // Rounding the short side can shift the proportions slightly; this keeps the drawing
        // undistorted within the rectangle.
        renderer.setAspectRatioMode(Qt::KeepAspectRatio);
        renderer.render(&painter, QRectF(0, 0, width, height));
    }

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return refuse(QStringLiteral("cannot encode the PNG: %1").arg(writer.errorString()));
    return png;
}

QImage CatalogBuilder::contactSheet(const QList<SheetEntry>& entries)
{
    constexpr int tile = 176;
    constexpr int art = 128;
    constexpr int small = 40;
    constexpr int columns = 10;
    const int rows = std::max<int>(1, int((entries.size() + columns - 1) / columns));
    QImage sheet(columns * tile, rows * tile, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0xEF, 0xE9, 0xDF));
    QPainter painter(&sheet);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QRect cell(int(i % columns) * tile, int(i / columns) * tile, tile, tile);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xFB, 0xF8, 0xF3));
        painter.drawRoundedRect(cell.adjusted(4, 4, -4, -4), 10, 10);
        painter.setBrush(QColor(0x2B, 0x2F, 0x3A));
        const QRect darkCorner(cell.right() - small - 12, cell.top() + 8, small + 4, small + 4);
        painter.drawRoundedRect(darkCorner, 6, 6);
        const QImage picture = QImage::fromData(entries.at(i).png, "PNG");
        if (!picture.isNull()) {
            const QImage big = picture.scaled(art, art, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            painter.drawImage(cell.left() + (tile - big.width()) / 2 - 10, cell.top() + 10 + (art - big.height()) / 2,
                              big);
            const QImage tiny = picture.scaled(small, small, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            painter.drawImage(darkCorner.left() + 2 + (small - tiny.width()) / 2,
                              darkCorner.top() + 2 + (small - tiny.height()) / 2, tiny);
        }
        painter.setPen(QColor(0x3A, 0x33, 0x2C));
        painter.drawText(QRect(cell.left() + 6, cell.bottom() - 30, tile - 12, 24), Qt::AlignCenter,
                         entries.at(i).label);
    }
    painter.end();
    return sheet;
}

CatalogBuildResult CatalogBuilder::build()
{
    CatalogBuildResult result;
    try {
        const QString sourcePath = options_.sourceDir + QStringLiteral("/catalog.source.json");
        if (!isSafeName(options_.cordFolder) || !isSafeName(options_.soundFolder))
            fail(QStringLiteral("the cord and sound folders must each be one path component of [A-Za-z0-9_-]"));

        QJsonParseError parseError;
        const QJsonDocument sourceDoc = QJsonDocument::fromJson(readSource(sourcePath), &parseError);
        if (parseError.error != QJsonParseError::NoError)
            fail(QStringLiteral("%1: %2 at byte %3").arg(sourcePath, parseError.errorString()).arg(parseError.offset));
        if (!sourceDoc.isObject())
            fail(QStringLiteral("%1: the top level must be an object").arg(sourcePath));
        QJsonObject source = sourceDoc.object();
        if (source.contains(QStringLiteral("sounds")))
            fail(QStringLiteral("\"sounds\" is built from the sounds folder; remove it from the source"));

        // Drawers.
        const QJsonValue collectionsValue = source.value(QStringLiteral("collections"));
        if (!collectionsValue.isArray())
            fail(QStringLiteral("\"collections\" must be an array of [id, name] pairs"));
        QList<QJsonArray> drawers;
        QSet<QString> drawerIds;
        for (const QJsonValue& entry : collectionsValue.toArray()) {
            const QJsonArray pair = entry.toArray();
            if (!entry.isArray() || pair.size() != 2 || !pair.at(0).isString() || !pair.at(1).isString())
                fail(QStringLiteral("every \"collections\" entry must be two strings: [id, name]"));
            const QString id = pair.at(0).toString();
            if (id.isEmpty() || drawerIds.contains(id))
                fail(QStringLiteral("drawer id \"%1\" is empty or listed twice").arg(id));
            drawerIds.insert(id);
            drawers.append(pair);
        }

        // Charms and their pictures.
        const QJsonValue charmsValue = source.value(QStringLiteral("charms"));
        if (!charmsValue.isArray() || charmsValue.toArray().isEmpty())
            fail(QStringLiteral("\"charms\" must be a non-empty array"));
        QList<SourceCharm> charms;
        QSet<QString> charmIds;
        QMap<QString, Picture> charmArt; // assetName -> picture
        const QJsonArray charmArray = charmsValue.toArray();
        for (qsizetype i = 0; i < charmArray.size(); ++i) {
            if (!charmArray.at(i).isObject())
                fail(QStringLiteral("charm %1 is not an object").arg(i));
            SourceCharm charm;
            charm.object = charmArray.at(i).toObject();
            const QString what =
                QStringLiteral("charm %1 (\"%2\")").arg(i).arg(charm.object.value(QStringLiteral("id")).toString());
            charm.hostOnly = takeHostOnly(charm.object, what);
            refuseHandWrittenKey(charm.object, what);
            CharmDefinition definition;
            try {
                definition = CharmDefinition::fromJson(charm.object);
            } catch (const JsonDecodeError& e) {
                fail(QStringLiteral("%1: %2").arg(what, QString::fromUtf8(e.what())));
            }
            charm.id = definition.id.rawValue;
            charm.collection = definition.collection;
            charm.assetName = definition.assetName;
            if (!isSafeName(charm.id))
                fail(QStringLiteral("%1: the id must be one name of [A-Za-z0-9_-]").arg(what));
            if (charmIds.contains(charm.id))
                fail(QStringLiteral("%1: the id is used twice").arg(what));
            charmIds.insert(charm.id);
            if (!drawerIds.contains(charm.collection))
                fail(QStringLiteral("%1: its collection \"%2\" is not a drawer of \"collections\"")
                         .arg(what, charm.collection));
            const double loopY = definition.loopY.value_or(0.02);
            const double massY = definition.massY.value_or(0.5);
            if (!(loopY >= 0 && loopY < massY && massY <= 1))
                fail(QStringLiteral("%1: loopY and massY must satisfy 0 <= loopY < massY <= 1").arg(what));

            if (charm.assetName) {
                const QString& name = *charm.assetName;
                if (!isSafeName(name))
                    fail(QStringLiteral("%1: the assetName must be one name of [A-Za-z0-9_-]").arg(what));
                if (!charmArt.contains(name))
                    if (auto picture =
                            renderPicture(options_.sourceDir + QStringLiteral("/art/"), name, options_.artSide))
                        charmArt.insert(name, *picture);
                if (charmArt.contains(name))
                    charm.object.insert(QStringLiteral("art"), charmArt.value(name).key);
                else
                    result.warnings.append(
                        QStringLiteral("charm \"%1\" has no picture: art/%2.svg is missing, so it is built without one")
                            .arg(charm.id, name));
            }
            charms.append(charm);
        }
        if (charms.first().hostOnly)
            fail(QStringLiteral("the first charm \"%1\" is the default and must be in the resource copy")
                     .arg(charms.first().id));

        // Bead cords.
        QJsonArray cords;
        QMap<QString, Picture> cordArt; // cord id -> picture
        const QJsonValue cordsValue = source.value(QStringLiteral("cords"));
        if (!cordsValue.isUndefined() && !cordsValue.isNull() && !cordsValue.isArray())
            fail(QStringLiteral("\"cords\" must be an array"));
        QSet<QString> cordIds;
        for (const QJsonValue& entry : cordsValue.toArray()) {
            QJsonObject cord = entry.toObject();
            const QString id = cord.value(QStringLiteral("id")).toString();
            const QString what = QStringLiteral("cord \"%1\"").arg(id);
            if (!entry.isObject() || !isSafeName(id) || cordIds.contains(id))
                fail(QStringLiteral("%1: every cord is an object with a unique id of [A-Za-z0-9_-]").arg(what));
            cordIds.insert(id);
            refuseHandWrittenKey(cord, what);
            for (const QString& key : {QStringLiteral("thread"), QStringLiteral("fallback")})
                if (!isColour(cord.value(key)))
                    fail(QStringLiteral("%1: \"%2\" must be a colour \"#rrggbb\"").arg(what, key));
            if (cord.contains(QStringLiteral("spacer")) && !isColour(cord.value(QStringLiteral("spacer"))))
                fail(QStringLiteral("%1: \"spacer\" must be a colour \"#rrggbb\"").arg(what));
            for (const QString& key : {QStringLiteral("bead"), QStringLiteral("gap")}) {
                const QJsonValue v = cord.value(key);
                if (!v.isDouble() || !(v.toDouble() >= 0 && v.toDouble() <= 100)
                    || (key == QStringLiteral("bead") && v.toDouble() <= 0))
                    fail(QStringLiteral("%1: \"%2\" must be a number of points (bead above 0, both at most 100)")
                             .arg(what, key));
            }
            if (auto picture = renderPicture(options_.sourceDir + QStringLiteral("/cords/"), id, options_.artSide)) {
                cordArt.insert(id, *picture);
                cord.insert(QStringLiteral("art"), cordArt.value(id).key);
            } else {
                result.warnings.append(
                    QStringLiteral("cord \"%1\" has no bead picture: cords/%1.svg is missing").arg(id));
            }
            try {
                BeadCord::fromJson(cord);
            } catch (const JsonDecodeError& e) {
                fail(QStringLiteral("%1: %2").arg(what, QString::fromUtf8(e.what())));
            }
            cords.append(cord);
        }

        // Sounds: every file of the sounds folder, named by its base name.
        QMap<QString, Picture> sounds; // sound name -> file (the Picture record holds any file)
        const QDir soundDir(options_.sourceDir + QStringLiteral("/sounds"));
        for (const QFileInfo& file : soundDir.entryInfoList(QDir::Files, QDir::Name)) {
            const QString name = file.completeBaseName();
            const QString ext = file.suffix().toLower();
            if (!isSafeName(name) || !isExtension(ext))
                fail(QStringLiteral("sounds/%1: a sound file is <name>.<ext> with a name of [A-Za-z0-9_-]")
                         .arg(file.fileName()));
            if (sounds.contains(name))
                fail(QStringLiteral("sounds/%1: two sound files share the name \"%2\"").arg(file.fileName(), name));
            const QByteArray bytes = readSource(file.absoluteFilePath());
            sounds.insert(name, Picture{makeFileKey(name, bytes, ext), bytes});
        }

        // The drop.
        std::optional<QJsonObject> drop;
        const QJsonValue dropValue = source.value(QStringLiteral("drop"));
        if (!dropValue.isUndefined() && !dropValue.isNull()) {
            if (!dropValue.isObject())
                fail(QStringLiteral("\"drop\" must be an object"));
            drop = dropValue.toObject();
            // A fresh installation counts the drop it starts with as seen: were the drop on the host only, its
            // first refresh would present every host-only charm as new.
            if (drop->contains(QStringLiteral("hostOnly")))
                fail(QStringLiteral("the drop: \"hostOnly\" is not taken; both copies carry the drop, so that a "
                                    "first run counts it as seen"));
            try {
                Drop::fromJson(*drop);
            } catch (const JsonDecodeError& e) {
                fail(QStringLiteral("the drop: %1").arg(QString::fromUtf8(e.what())));
            }
        }

        // The two copies.
        const auto compose = [&](bool host) {
            QJsonArray charmList;
            QSet<QString> used;
            QSet<QString> ids;
            for (const SourceCharm& charm : charms) {
                if (charm.hostOnly && !host)
                    continue;
                charmList.append(charm.object);
                used.insert(charm.collection);
                ids.insert(charm.id);
            }
            QJsonArray drawerList;
            for (const QJsonArray& pair : drawers)
                if (used.contains(pair.at(0).toString()))
                    drawerList.append(pair);
            QJsonObject doc;
            doc.insert(QStringLiteral("collections"), drawerList);
            doc.insert(QStringLiteral("charms"), charmList);
            if (!cords.isEmpty())
                doc.insert(QStringLiteral("cords"), cords);
            if (drop) {
                // The resource copy names only the drop's charms it holds; the host copy must hold them all.
                QJsonObject carried = *drop;
                for (const QString& key : {QStringLiteral("featured"), QStringLiteral("charms")}) {
                    QJsonArray held;
                    for (const QJsonValue& id : drop->value(key).toArray()) {
                        if (ids.contains(id.toString()))
                            held.append(id);
                        else if (host)
                            fail(QStringLiteral("the drop's \"%1\" names \"%2\", which is not in the host copy")
                                     .arg(key, id.toString()));
                    }
                    carried.insert(key, held);
                }
                doc.insert(QStringLiteral("drop"), carried);
            }
            if (!sounds.isEmpty()) {
                QJsonObject soundMap;
                for (auto it = sounds.cbegin(); it != sounds.cend(); ++it)
                    soundMap.insert(it.key(), it->key);
                doc.insert(QStringLiteral("sounds"), soundMap);
            }
            const QByteArray bytes = QJsonDocument(doc).toJson(QJsonDocument::Indented);
            const auto read = CatalogDocument::read(bytes);
            if (!read)
                fail(QStringLiteral("the %1 catalog is not a usable catalog document")
                         .arg(host ? QStringLiteral("host") : QStringLiteral("resource")));
            if (read->charms.size() != charmList.size() || read->sounds.size() != sounds.size())
                fail(QStringLiteral("the %1 catalog does not read back as written")
                         .arg(host ? QStringLiteral("host") : QStringLiteral("resource")));
            return bytes;
        };
        const QByteArray resourceCatalog = compose(false);
        const QByteArray hostCatalog = compose(true);

        // Resource bundle.
        TreeWriter bundle(options_.bundleDir);
        bundle.write(QStringLiteral("catalog.json"), resourceCatalog);
        for (const SourceCharm& charm : charms)
            if (!charm.hostOnly && charm.assetName && charmArt.contains(*charm.assetName))
                bundle.write(QStringLiteral("Charms/") + *charm.assetName + QStringLiteral(".png"),
                             charmArt.value(*charm.assetName).png);
        bundle.prune(QStringLiteral("Charms"));

        // Host tree.
        TreeWriter host(options_.hostDir);
        host.write(QStringLiteral("catalog.json"), hostCatalog);
        for (const Picture& picture : std::as_const(charmArt))
            host.write(QStringLiteral("art/") + picture.key, picture.png);
        for (const Picture& picture : std::as_const(cordArt))
            host.write(options_.cordFolder + u'/' + picture.key, picture.png);
        for (const Picture& sound : std::as_const(sounds))
            host.write(options_.soundFolder + u'/' + sound.key, sound.png);
        host.prune(QStringLiteral("art"));
        host.prune(options_.cordFolder);
        host.prune(options_.soundFolder);

        if (!options_.contactSheet.isEmpty()) {
            QList<SheetEntry> entries;
            for (const SourceCharm& charm : charms)
                if (charm.assetName && charmArt.contains(*charm.assetName))
                    entries.append({charm.id, charmArt.value(*charm.assetName).png});
            for (auto it = cordArt.cbegin(); it != cordArt.cend(); ++it)
                entries.append({QStringLiteral("cord: ") + it.key(), it->png});
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            if (!contactSheet(entries).save(&buffer, "PNG"))
                fail(QStringLiteral("cannot encode the contact sheet"));
            QString error;
            if (!writeFileAtomically(options_.contactSheet, png, &error))
                fail(QStringLiteral("cannot write %1: %2").arg(options_.contactSheet, error));
        }

        result.ok = true;
    } catch (const BuildError& e) {
        result.ok = false;
        result.error = QString::fromUtf8(e.what());
    }
    return result;
}

} // namespace velmora
