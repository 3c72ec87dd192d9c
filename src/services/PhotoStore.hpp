#pragma once

#include "services/StudioSettings.hpp"

#include <QImage>
#include <QString>

#include <exception>
#include <optional>

namespace velmora {

// Why an import failed. `refused` is the photo domain's code 1 (the file is not a usable picture);
// `fileSystem` carries the file system's own message; `fileWriteUnknown` (512) is a PNG encoder failure.
class PhotoImportError : public std::exception {
public:
    enum class Code { refused = 1, fileSystem = 2, fileWriteUnknown = 512 };

    PhotoImportError(Code code, QString description);

    Code code() const { return code_; }
    // The text to show the user.
    const QString& description() const { return description_; }
    const char* what() const noexcept override { return what_.constData(); }

    static PhotoImportError refusedFile();

private:
    Code code_;
    QString description_;
    QByteArray what_;
};

// The user's locket photos: imported once into upright PNG files of at most 1600 pixels, framed on demand
// into the 512-point locket picture. Main thread only, but for importPhoto, which touches no cache and may
// run on a worker thread; photos never leave the machine.
namespace PhotoStore {

inline constexpr qint64 maximumFileBytes = 10'485'760;
inline constexpr double maximumPixels = 24'000'000;
inline constexpr int storedSide = 1600;
inline constexpr int framedSide = 512;

// The folder F that holds "Photos"; defaults to AppFolders::applicationFolder(). Setting it empties the caches.
void setFolder(const QString& folder);
QString folder();
QString photoFolder(); // F/Photos

// Imports a JPEG or PNG file (the type decided by its content) and returns the new photo id, the canonical
// upper-case UUID text. Throws PhotoImportError.
QString importPhoto(const QString& path);

// The framed locket picture for the studio's photo, shape, zoom and crop: 512 x 512 points at the given
// device pixel ratio, the same image while the framing is unchanged. nullopt when there is no usable photo.
std::optional<QImage> image(const StudioSettings& settings, qreal devicePixelRatio = 1);

// Deletes a photo's file and forgets its cached pictures; false when the id is not UUID text or there was
// no such file.
bool removePhoto(const QString& id);

} // namespace PhotoStore
} // namespace velmora
