#include "services/PhotoStore.hpp"

#include "platform/AppFolders.hpp"
#include "platform/Graphemes.hpp"
#include "support/FullDisk.hpp"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace velmora;

namespace {

const QString refusedText = QStringLiteral("Choose a valid JPEG or PNG under 10 MB and 24 megapixels.");

QByteArray encode(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

// Inserts an APP1 segment holding a big-endian TIFF block with one entry: Orientation (0x0112) = value.
QByteArray withExifOrientation(const QByteArray& jpeg, quint16 value)
{
    QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08", 8);          // header, first directory at offset 8
    tiff += QByteArray("\x00\x01", 2);                         // one entry
    tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8); // tag, type SHORT, count 1
    tiff += char(value >> 8);
    tiff += char(value & 0xff);
    tiff += QByteArray("\x00\x00", 2);         // padding of the value field
    tiff += QByteArray("\x00\x00\x00\x00", 4); // no next directory
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    const int length = int(payload.size()) + 2;
    QByteArray segment("\xff\xe1", 2);
    segment += char(length >> 8);
    segment += char(length & 0xff);
    segment += payload;
    EXPECT_TRUE(jpeg.startsWith("\xff\xd8"));
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// 1x1 GIF, written by hand (Qt reads GIF but does not write it).
const QByteArray tinyGif =
    QByteArray::fromHex("47494638396101000100800000ffffff00000021f90401000000002c00000000010001000002024401003b");

QImage quadrants(int w, int h)
{
    // Top-left red, top-right green, bottom-left blue, bottom-right yellow.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool right = x >= w / 2;
            const bool bottom = y >= h / 2;
            image.setPixel(x, y, !bottom ? (right ? 0xff00ff00 : 0xffff0000) : (right ? 0xffffff00 : 0xff0000ff));
        }
    return image;
}

enum class Hue { red, green, blue, yellow, other };

Hue hueOf(QRgb c)
{
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    if (qAlpha(c) < 250)
        return Hue::other;
    if (r > 200 && g < 60 && b < 60)
        return Hue::red;
    if (g > 200 && r < 60 && b < 60)
        return Hue::green;
    if (b > 200 && r < 60 && g < 60)
        return Hue::blue;
    if (r > 200 && g > 200 && b < 60)
        return Hue::yellow;
    return Hue::other;
}

class PhotoStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        PhotoStore::setFolder(root.path() + "/F");
    }
    void TearDown() override { PhotoStore::setFolder(AppFolders::applicationFolder()); }

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = root.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QStringList storedPhotos() const { return QDir(PhotoStore::photoFolder()).entryList(QDir::Files | QDir::Hidden); }

    QImage stored(const QString& id) const
    {
        QImageReader reader(PhotoStore::photoFolder() + "/" + id + ".png");
        EXPECT_EQ(reader.format(), "png");
        return reader.read();
    }

    // Imports and expects the refusal.
    void expectRefused(const QString& path)
    {
        try {
            PhotoStore::importPhoto(path);
            ADD_FAILURE() << "accepted " << path.toStdString();
        } catch (const PhotoImportError& e) {
            EXPECT_EQ(e.code(), PhotoImportError::Code::refused);
            EXPECT_EQ(e.description(), refusedText);
        }
        EXPECT_TRUE(storedPhotos().isEmpty());
    }

    StudioSettings framing(const QString& id, const QString& shape, double zoom, double cropX, double cropY)
    {
        StudioSettings s;
        s.photoID = id;
        s.shape = shape;
        s.zoom = zoom;
        s.cropX = cropX;
        s.cropY = cropY;
        return s;
    }

    QTemporaryDir root;
};

TEST_F(PhotoStoreTest, ByteSizeLimitIsInclusive)
{
    // Trailing bytes after the PNG's end are ignored by the decoder, so only the size differs.
    const QByteArray png = encode(quadrants(40, 30), "png");
    const QByteArray exact = png + QByteArray(PhotoStore::maximumFileBytes - png.size(), '\0');
    ASSERT_EQ(exact.size(), 10'485'760);
    const QString id = PhotoStore::importPhoto(write("exact.png", exact));
    EXPECT_TRUE(isUuidText(id));
    EXPECT_EQ(id, id.toUpper());
    EXPECT_EQ(stored(id).size(), QSize(40, 30));

    QDir(PhotoStore::photoFolder()).removeRecursively();
    expectRefused(write("over.png", exact + '\0'));
    expectRefused(write("empty.png", QByteArray()));
}

TEST_F(PhotoStoreTest, PixelCountLimitIsInclusive)
{
    QImage allowed(6000, 4000, QImage::Format_Mono);
    allowed.fill(1);
    const QString id = PhotoStore::importPhoto(write("allowed.png", encode(allowed, "png")));
    EXPECT_EQ(stored(id).size(), QSize(1600, 1067));

    QDir(PhotoStore::photoFolder()).removeRecursively();
    QImage tooMany(6001, 4000, QImage::Format_Mono);
    tooMany.fill(1);
    expectRefused(write("too-many.png", encode(tooMany, "png")));
}

TEST_F(PhotoStoreTest, TypeComesFromTheContent)
{
    const QString id = PhotoStore::importPhoto(write("really-a-png.jpg", encode(quadrants(800, 600), "png")));
    const QImage photo = stored(id);
    EXPECT_EQ(photo.size(), QSize(800, 600)); // not enlarged, not reduced
    EXPECT_EQ(hueOf(photo.pixel(10, 10)), Hue::red);
    EXPECT_EQ(hueOf(photo.pixel(790, 590)), Hue::yellow);

    QDir(PhotoStore::photoFolder()).removeRecursively();
    ASSERT_TRUE(QImageReader::supportedImageFormats().contains("gif"));
    {
        QBuffer gif;
        gif.setData(tinyGif);
        gif.open(QIODevice::ReadOnly);
        QImageReader reader(&gif);
        ASSERT_EQ(reader.format(), "gif"); // a readable picture, just not an allowed type
    }
    expectRefused(write("animation.gif", tinyGif));
    expectRefused(write("disguised.png", tinyGif));
    expectRefused(write("notes.jpg", QByteArray("not a picture at all")));
    QByteArray brokenHeader = encode(quadrants(10, 10), "png").left(30);
    expectRefused(write("truncated.png", brokenHeader));
}

TEST_F(PhotoStoreTest, JpegIsStoredUprightAsPng)
{
    // Stored landscape 2400x1800, top half red and bottom half blue; orientation 6 turns it a quarter clockwise
    // for display, so upright it is a 1800x2400 portrait with blue on the left and red on the right.
    QImage sensor(2400, 1800, QImage::Format_RGB32);
    for (int y = 0; y < 1800; ++y) {
        auto* row = reinterpret_cast<QRgb*>(sensor.scanLine(y));
        std::fill(row, row + 2400, y < 900 ? 0xffff0000u : 0xff0000ffu);
    }
    const QByteArray jpeg = withExifOrientation(encode(sensor, "jpeg"), 6);
    const QString id = PhotoStore::importPhoto(write("portrait.jpg", jpeg));
    const QImage photo = stored(id);
    EXPECT_EQ(photo.size(), QSize(1200, 1600));
    EXPECT_EQ(hueOf(photo.pixel(100, 800)), Hue::blue);
    EXPECT_EQ(hueOf(photo.pixel(1100, 800)), Hue::red);
    EXPECT_EQ(hueOf(photo.pixel(100, 50)), Hue::blue);
    EXPECT_EQ(hueOf(photo.pixel(1100, 1550)), Hue::red);
}

TEST_F(PhotoStoreTest, FileSystemErrorsPassThrough)
{
    try {
        PhotoStore::importPhoto(root.filePath("missing.png"));
        ADD_FAILURE() << "a missing file was accepted";
    } catch (const PhotoImportError& e) {
        EXPECT_EQ(e.code(), PhotoImportError::Code::fileSystem);
        EXPECT_FALSE(e.description().isEmpty());
        EXPECT_NE(e.description(), refusedText);
    }
    // The photo folder cannot be made where a file stands.
    PhotoStore::setFolder(write("plain-file", "x"));
    try {
        PhotoStore::importPhoto(write("ok.png", encode(quadrants(20, 20), "png")));
        ADD_FAILURE() << "stored under a file";
    } catch (const PhotoImportError& e) {
        EXPECT_EQ(e.code(), PhotoImportError::Code::fileSystem);
    }
}

TEST_F(PhotoStoreTest, ConcurrentImportsPutTheDecodeLimitBack)
{
    // Imports run on worker threads: however their decodes overlap, the process-wide limit ends as it was.
    const int before = QImageReader::allocationLimit();
    const QString source = write("small.png", encode(quadrants(64, 48), "png"));
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&source] {
            for (int i = 0; i < 40; ++i)
                PhotoStore::importPhoto(source);
        });
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(QImageReader::allocationLimit(), before);
}

TEST_F(PhotoStoreTest, FramingFollowsZoomAndCrop)
{
    const QString id = PhotoStore::importPhoto(write("q.png", encode(quadrants(400, 200), "png")));
    struct Case {
        double zoom, cropX, cropY;
        Hue upperLeft, lowerRight;
    };
    // Landscape: at zoom 1 the square spans the full height, cropX slides it, cropY does nothing.
    // At zoom 2 the square is half the shorter side: cropY 1 takes the top edge, 0 the bottom.
    const Case cases[] = {
        {1, 0, 0.5, Hue::red, Hue::blue},   {1, 0, 0, Hue::red, Hue::blue},      {1, 1, 0.5, Hue::green, Hue::yellow},
        {1, 1, 1, Hue::green, Hue::yellow}, {2, 0, 1, Hue::red, Hue::red},       {2, 1, 1, Hue::green, Hue::green},
        {2, 0, 0, Hue::blue, Hue::blue},    {2, 1, 0, Hue::yellow, Hue::yellow}, {1, 0.5, 0.5, Hue::red, Hue::yellow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " crop " << c.cropX << "," << c.cropY);
        const auto image = PhotoStore::image(framing(id, "cutout", c.zoom, c.cropX, c.cropY));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), QSize(512, 512));
        EXPECT_EQ(hueOf(image->pixel(40, 40)), c.upperLeft);
        EXPECT_EQ(hueOf(image->pixel(470, 470)), c.lowerRight);
        EXPECT_EQ(qAlpha(image->pixel(5, 5)), 0); // the margin stays clear
        EXPECT_EQ(qAlpha(image->pixel(506, 256)), 0);
    }
}

TEST_F(PhotoStoreTest, ShapesClipAndRim)
{
    QImage white(300, 300, QImage::Format_RGB32);
    white.fill(Qt::white);
    const QString id = PhotoStore::importPhoto(write("w.png", encode(white, "png")));

    const auto heart = PhotoStore::image(framing(id, "heart", 1, 0.5, 0.5));
    ASSERT_TRUE(heart);
    EXPECT_EQ(qAlpha(heart->pixel(256, 470)), 255); // just above the tip, which is at the bottom
    EXPECT_EQ(qAlpha(heart->pixel(256, 485)), 0);   // below the tip
    EXPECT_EQ(qAlpha(heart->pixel(256, 90)), 255);  // the bail down into the dip
    EXPECT_EQ(qAlpha(heart->pixel(256, 33)), 0);    // the ring's hole
    EXPECT_EQ(qAlpha(heart->pixel(256, 4)), 0);     // above the ring
    EXPECT_EQ(qAlpha(heart->pixel(256, 110)), 255);
    EXPECT_EQ(qAlpha(heart->pixel(140, 150)), 255); // a lobe
    EXPECT_EQ(qAlpha(heart->pixel(30, 480)), 0);
    EXPECT_EQ(qAlpha(heart->pixel(20, 20)), 0);
    EXPECT_EQ(qAlpha(heart->pixel(490, 490)), 0);

    const auto round = PhotoStore::image(framing(id, "round", 1, 0.5, 0.5));
    ASSERT_TRUE(round);
    EXPECT_EQ(qAlpha(round->pixel(30, 30)), 0); // corners outside the circle
    EXPECT_EQ(qAlpha(round->pixel(482, 482)), 0);
    EXPECT_EQ(round->pixel(256, 256), 0xffffffffu);
    const QRgb rim = round->pixel(256, 18); // radius 238: inside the rim band 231...244
    EXPECT_EQ(qAlpha(rim), 255);
    EXPECT_GT(qRed(rim), qBlue(rim) + 100);        // warm gold, not the white photo
    EXPECT_EQ(round->pixel(256, 40), 0xffffffffu); // radius 216: photo again
    EXPECT_EQ(qAlpha(round->pixel(256, 8)), 0);    // radius 248: outside

    const auto cutout = PhotoStore::image(framing(id, "cutout", 1, 0.5, 0.5));
    ASSERT_TRUE(cutout);
    EXPECT_EQ(cutout->pixel(14, 14), 0xffffffffu);  // the whole square, no clip
    EXPECT_EQ(cutout->pixel(256, 18), 0xffffffffu); // and no rim
}

TEST_F(PhotoStoreTest, OneCachedFramingAndPixelRatio)
{
    const QString id = PhotoStore::importPhoto(write("q.png", encode(quadrants(200, 200), "png")));
    const StudioSettings look = framing(id, "round", 1.5, 0.25, 0.75);
    const auto first = PhotoStore::image(look);
    const auto again = PhotoStore::image(look);
    ASSERT_TRUE(first && again);
    EXPECT_EQ(first->cacheKey(), again->cacheKey());

    StudioSettings moved = look;
    moved.cropY = 0.5;
    const auto other = PhotoStore::image(moved);
    ASSERT_TRUE(other);
    EXPECT_NE(other->cacheKey(), first->cacheKey());
    // One slot: going back builds the picture again.
    EXPECT_NE(PhotoStore::image(look)->cacheKey(), first->cacheKey());

    // A lower-case id names the same photo.
    EXPECT_TRUE(PhotoStore::image(framing(id.toLower(), "cutout", 1, 0.5, 0.5)));

    const auto sharp = PhotoStore::image(look, 2);
    ASSERT_TRUE(sharp);
    EXPECT_EQ(sharp->size(), QSize(1024, 1024));
    EXPECT_EQ(sharp->devicePixelRatio(), 2.0);
    EXPECT_EQ(sharp->deviceIndependentSize(), QSizeF(512, 512));
}

TEST_F(PhotoStoreTest, OnlyUuidTextBecomesAPath)
{
    // A real picture planted where "../x" would lead from the photo folder.
    ASSERT_TRUE(QDir().mkpath(PhotoStore::folder()));
    const QByteArray png = encode(quadrants(50, 50), "png");
    QFile planted(PhotoStore::folder() + "/x.png");
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write(png);
    planted.close();

    for (const QString& id : {QStringLiteral("../x"), QStringLiteral("x"), QStringLiteral(""),
                              QStringLiteral("../../etc/passwd"), QStringLiteral("0A1B2C3D-0000-0000-0000-00000000000"),
                              QStringLiteral("0A1B2C3D-0000-0000-0000-0000000000000"),
                              QStringLiteral("{0A1B2C3D-0000-0000-0000-000000000000}"),
                              QStringLiteral("0A1B2C3D/0000-0000-0000-000000000000")}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_FALSE(PhotoStore::image(framing(id, "round", 1, 0.5, 0.5)));
    }
    StudioSettings none;
    EXPECT_FALSE(PhotoStore::image(none));
    // A well-formed id without a file is absent too, and reading never creates the photo folder.
    EXPECT_FALSE(PhotoStore::image(framing("0A1B2C3D-0000-4000-8000-000000000000", "round", 1, 0.5, 0.5)));
    EXPECT_FALSE(QDir(PhotoStore::photoFolder()).exists());
}

} // namespace

TEST_F(PhotoStoreTest, AFullDiskFailsTheImportAndLeavesNoEmptyPhoto)
{
    const QString source = write("big.png", encode(quadrants(400, 400), "png"));
    PhotoStore::setFolder(root.filePath("F"));
    ASSERT_TRUE(QDir().mkpath(PhotoStore::photoFolder()));
    {
        const test::FullDisk full(64);
        try {
            PhotoStore::importPhoto(source);
            ADD_FAILURE() << "a photo that could not be written was reported as stored";
        } catch (const PhotoImportError& e) {
            EXPECT_EQ(e.code(), PhotoImportError::Code::fileSystem);
        }
    }
    EXPECT_EQ(QDir(PhotoStore::photoFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
    // With room again the same import goes through.
    const QString id = PhotoStore::importPhoto(source);
    EXPECT_TRUE(QFileInfo(PhotoStore::photoFolder() + "/" + id + ".png").size() > 0);
}
