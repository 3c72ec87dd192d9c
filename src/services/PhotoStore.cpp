#include "services/PhotoStore.hpp"

#include "platform/AppFolders.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Graphemes.hpp"

#include <QBuffer>
#include <QCache>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace velmora {

PhotoImportError::PhotoImportError(Code code, QString description)
    : code_(code), description_(std::move(description)), what_(description_.toUtf8())
{}

PhotoImportError PhotoImportError::refusedFile()
{
    return PhotoImportError(Code::refused, QStringLiteral("Choose a valid JPEG or PNG under 10 MB and 24 megapixels."));
}

namespace PhotoStore {

namespace {

// Decoding a picture of 24 megapixels at 8 bytes a pixel (16-bit PNG) needs 192 MB; nothing larger is let in.
constexpr int decodeLimitMegabytes = 256;
// Loaded photos are kept while they fit in this many kilobytes; the rest are read again when needed.
constexpr int originalsLimitKilobytes = 64 * 1024;

struct Framed {
    QString key;
    QImage image;
};

struct State {
    QString folder = AppFolders::applicationFolder();
    QCache<QString, QImage> originals{originalsLimitKilobytes};
    std::optional<Framed> framed;
};

State& state()
{
    static State s;
    return s;
}

// QImageReader's allocation limit is process-wide: raise it while any of our decodes runs, then put it back.
// Imports decode on a worker thread beside the main thread's loads, so the first decode in saves the old
// limit and the last one out restores it; saving and restoring per decode could leave the raised limit set.
class DecodeLimit {
public:
    DecodeLimit()
    {
        const std::lock_guard lock(mutex());
        Shared& shared = counts();
        if (shared.depth++ == 0) {
            shared.previous = QImageReader::allocationLimit();
            QImageReader::setAllocationLimit(decodeLimitMegabytes);
        }
    }
    ~DecodeLimit()
    {
        const std::lock_guard lock(mutex());
        Shared& shared = counts();
        if (--shared.depth == 0)
            QImageReader::setAllocationLimit(shared.previous);
    }
    DecodeLimit(const DecodeLimit&) = delete;
    DecodeLimit& operator=(const DecodeLimit&) = delete;

private:
    struct Shared {
        int depth = 0;
        int previous = 0;
    };
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static Shared& counts()
    {
        static Shared s;
        return s;
    }
};

std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

PhotoImportError fileSystemError(const std::error_code& error)
{
    return PhotoImportError(PhotoImportError::Code::fileSystem, QString::fromStdString(error.message()));
}

QString shortest(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

double clampedOr(double value, double low, double high, double fallback)
{
    return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

QImage withoutMetadata(const QImage& image)
{
    // A fresh image over the same pixels carries no text chunks, so nothing of the source's metadata is stored.
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    const QImage pixels = image.convertToFormat(format);
    QImage bare(pixels.constBits(), pixels.width(), pixels.height(), pixels.bytesPerLine(), pixels.format());
    return bare.copy();
}

std::optional<QImage> original(const QString& id)
{
    State& s = state();
    if (const QImage* cached = s.originals.object(id))
        return *cached;
    DecodeLimit limit;
    QImageReader reader(photoFolder() + QLatin1Char('/') + id + QStringLiteral(".png"));
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (!size.isValid() || double(size.width()) * double(size.height()) > maximumPixels)
        return std::nullopt;
    QImage photo;
    if (!reader.read(&photo) || photo.isNull())
        return std::nullopt;
    const qsizetype kilobytes = std::max<qsizetype>(1, photo.sizeInBytes() / 1024);
    s.originals.insert(id, new QImage(photo), kilobytes);
    return photo;
}

// The heart's ring: its outer edge 8 points under the top, inside the loop height of every charm.
constexpr double heartRingRadius = 20;
constexpr double heartRingCentreY = 8 + heartRingRadius + 5;
constexpr double heartDipY = 97;

// The heart, in points with y downward: the tip at the bottom (256, 477), the dip near the top (256, 97).
QPainterPath heartPath()
{
    auto p = [](double x, double y) { return QPointF(x, framedSide - y); };
    QPainterPath path(p(256, 35));
    path.cubicTo(p(170, 120), p(35, 220), p(35, 325));
    path.cubicTo(p(35, 500), p(190, 520), p(256, 415));
    path.cubicTo(p(322, 520), p(477, 500), p(477, 325));
    path.cubicTo(p(477, 220), p(340, 120), p(256, 35));
    path.closeSubpath();
    return path;
}

QImage frame(const QImage& photo, const QString& shape, double zoom, double cropX, double cropY, qreal ratio)
{
    const int side = qRound(framedSide * ratio);
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);

    const double w = photo.width();
    const double h = photo.height();
    const double square = std::min(w, h) / zoom;
    const double sx = (w - square) * cropX;
    // cropY counts from the bottom edge (1 is the top), the image rows from the top.
    const double sy = (h - square) * (1 - cropY);
    const QRectF target(12, 12, 488, 488);

    // Reduce the square's pixels close to the target size first: a plain bilinear draw of a much larger
    // picture would alias.
    QRectF source(sx, sy, square, square);
    QImage pixels = photo;
    const double factor = target.width() * ratio / square;
    if (factor < 1) {
        const QRect covered = source.toAlignedRect().intersected(photo.rect());
        const QImage region = photo.copy(covered);
        const int pw = std::max(1, int(std::lround(covered.width() * factor)));
        const int ph = std::max(1, int(std::lround(covered.height() * factor)));
        pixels = region.scaled(pw, ph, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const double kx = double(pw) / covered.width();
        const double ky = double(ph) / covered.height();
        source = QRectF((sx - covered.x()) * kx, (sy - covered.y()) * ky, square * kx, square * ky);
    }

    QPainter painter(&out);
    painter.scale(ratio, ratio);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, pixels, source);

    // An even blend of a yellow and a brown.
    const QColor yellow = QColor::fromRgbF(1.0f, 0.8f, 0.0f);
    const QColor brown = QColor::fromRgbF(0.6f, 0.4f, 0.2f);
    const QColor gold = QColor::fromRgbF((yellow.redF() + brown.redF()) / 2, (yellow.greenF() + brown.greenF()) / 2,
                                         (yellow.blueF() + brown.blueF()) / 2);
    QPainterPath clip;
    if (shape == QLatin1String("heart")) {
        clip = heartPath();
    } else if (shape == QLatin1String("round")) {
        clip.addEllipse(target);
        // The clip below keeps only the outer half of the rim, radius 231 to 244.
        painter.setPen(QPen(gold, 14));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(target.adjusted(6, 6, -6, -6));
    }
    if (!clip.isEmpty()) {
        // Clearing everything outside the shape is the clip, with a smooth edge.
        QPainterPath outside;
        outside.addRect(QRectF(0, 0, framedSide, framedSide));
        outside.addPath(clip);
        outside.setFillRule(Qt::OddEvenFill);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillPath(outside, Qt::black);
    }
    if (shape == QLatin1String("heart")) {
        // The cord is tied at the top centre, where the heart dips: a ring there with a bail down into the
        // dip, so the locket hangs from its loop like every charm.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gold);
        const double bailTop = heartRingCentreY + 14;
        painter.drawRoundedRect(QRectF(framedSide / 2.0 - 9, bailTop, 18, heartDipY + 12 - bailTop), 5, 5);
        painter.setPen(QPen(gold, 10));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPointF(framedSide / 2.0, heartRingCentreY), heartRingRadius, heartRingRadius);
    }
    painter.end();
    out.setDevicePixelRatio(ratio);
    return out;
}

} // namespace

void setFolder(const QString& folder)
{
    State& s = state();
    s.folder = folder;
    s.originals.clear();
    s.framed.reset();
}

QString folder()
{
    return state().folder;
}

QString photoFolder()
{
    return state().folder + QStringLiteral("/Photos");
}

QString importPhoto(const QString& path)
{
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(fsPath(path), error);
    if (error)
        throw fileSystemError(error);
    if (bytes < 1 || bytes > std::uintmax_t(maximumFileBytes))
        throw PhotoImportError::refusedFile();

    // Decode from the bytes whose size was checked, so a file that grows meanwhile cannot slip past the limit.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PhotoImportError(PhotoImportError::Code::fileSystem, file.errorString());
    QByteArray content = file.read(maximumFileBytes + 1);
    file.close();
    if (content.isEmpty() || content.size() > maximumFileBytes)
        throw PhotoImportError::refusedFile();

    QBuffer buffer(&content);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format != "jpeg" && format != "png")
        throw PhotoImportError::refusedFile();

    // The header's size, before any pixel is decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() < 1 || size.height() < 1)
        throw PhotoImportError::refusedFile();
    if (double(size.width()) * double(size.height()) > maximumPixels)
        throw PhotoImportError::refusedFile();

    QImage picture;
    {
        DecodeLimit limit;
        reader.setAutoTransform(true); // upright, whatever the orientation tag says
        if (!reader.read(&picture) || picture.isNull())
            throw PhotoImportError::refusedFile();
    }
    const int longer = std::max(picture.width(), picture.height());
    if (longer > storedSide) {
        const double k = double(storedSide) / longer;
        const int w = std::max(1, int(std::lround(picture.width() * k)));
        const int h = std::max(1, int(std::lround(picture.height() * k)));
        picture = picture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (picture.isNull())
            throw PhotoImportError::refusedFile();
    }

    std::filesystem::create_directories(fsPath(photoFolder()), error);
    if (error)
        throw fileSystemError(error);

    const QString id = uuidText(QUuid::createUuid());

    QByteArray png;
    {
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        QImageWriter writer(&out, "png");
        if (!writer.canWrite() || !writer.write(withoutMetadata(picture)))
            throw PhotoImportError(PhotoImportError::Code::fileWriteUnknown,
                                   QStringLiteral("The photo could not be saved."));
    }

    QString writeError;
    if (!writeFileAtomically(photoFolder() + QLatin1Char('/') + id + QStringLiteral(".png"), png, &writeError))
        throw PhotoImportError(PhotoImportError::Code::fileSystem, writeError);
    return id;
}

std::optional<QImage> image(const StudioSettings& settings, qreal devicePixelRatio)
{
    // Only UUID text ever becomes part of a path.
    if (!settings.photoID || !isUuidText(*settings.photoID))
        return std::nullopt;
    // Files are named by the canonical upper-case text; a lower-case id names the same photo.
    const QString id = settings.photoID->toUpper();
    const qreal ratio = std::isfinite(devicePixelRatio) ? std::clamp<qreal>(devicePixelRatio, 1, 4) : 1;

    const QString key = QStringList{id,
                                    settings.shape,
                                    shortest(settings.zoom),
                                    shortest(settings.cropX),
                                    shortest(settings.cropY),
                                    shortest(ratio)}
                            .join(QLatin1Char(' '));
    State& s = state();
    if (s.framed && s.framed->key == key)
        return s.framed->image;

    const std::optional<QImage> photo = original(id);
    if (!photo)
        return std::nullopt;
    // The settings are expected sanitized; out-of-range values still give a sane picture.
    const QImage framed = frame(*photo, settings.shape, clampedOr(settings.zoom, 1, 3, 1),
                                clampedOr(settings.cropX, 0, 1, 0.5), clampedOr(settings.cropY, 0, 1, 0.5), ratio);
    s.framed = Framed{key, framed};
    return framed;
}

bool removePhoto(const QString& id)
{
    if (!isUuidText(id))
        return false;
    const QString name = id.toUpper();
    State& s = state();
    s.originals.remove(name);
    if (s.framed && s.framed->key.startsWith(name + QLatin1Char(' ')))
        s.framed.reset();
    return QFile::remove(photoFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace PhotoStore
} // namespace velmora
