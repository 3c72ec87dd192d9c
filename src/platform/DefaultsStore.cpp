#include "platform/DefaultsStore.hpp"

#include "platform/AtomicFile.hpp"
#include "platform/JsonReader.hpp"
#include "platform/QuietLog.hpp"
#include "platform/RegularFile.hpp"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

#include <cmath>
#include <cstdio>
#include <limits>

namespace velmora {

namespace {

const QString kDataKey = QStringLiteral("$data");

// The exact shape setData() writes: one member, holding a string. The size test keeps a dictionary
// that merely has this key among others a dictionary.
bool isDataObject(const QJsonValue& v)
{
    if (!v.isObject())
        return false;
    const QJsonObject o = v.toObject();
    return o.size() == 1 && o.value(kDataKey).isString();
}

} // namespace

FileDefaultsBackend::FileDefaultsBackend(QString path) : path_(std::move(path)) {}

QJsonObject FileDefaultsBackend::load()
{
    const QFileInfo info(path_);
    if (!info.exists() && !info.isSymLink())
        return {};
    QString why;
    const auto bytes = readRegularFile(path_, maxFileBytes, &why);
    if (bytes) {
        if (auto object = json::parseObject(*bytes))
            return *object;
        why = QStringLiteral("not a settings file");
    }
    // Keep the unreadable entry (a corrupt or oversized file, a FIFO, a link out of the folder) for the user to
    // inspect; the store starts empty and the next save puts a plain file in its place.
    const QString aside = path_ + QStringLiteral(".corrupt-")
                          + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QFile::remove(aside);
    if (::rename(QFile::encodeName(path_).constData(), QFile::encodeName(aside).constData()) == 0)
        logQuietly(QStringLiteral("settings"),
                   QStringLiteral("settings not read (%1); the file is kept as %2").arg(why, aside));
    else
        logQuietly(QStringLiteral("settings"), QStringLiteral("settings not read (%1) and not moved aside").arg(why));
    return {};
}

bool FileDefaultsBackend::save(const QJsonObject& values)
{
    const QByteArray bytes = QJsonDocument(values).toJson(QJsonDocument::Indented);
    if (bytes.size() > maxFileBytes) {
        logQuietly(QStringLiteral("save"), QStringLiteral("settings not saved: %1 bytes is above the limit of %2")
                                               .arg(bytes.size())
                                               .arg(maxFileBytes));
        return false;
    }
    return writeFileAtomically(path_, bytes);
}

DefaultsStore::DefaultsStore(std::unique_ptr<DefaultsBackend> backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), values_(backend_->load())
{}

QString DefaultsStore::standardPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Velmora/defaults.json");
}

DefaultsStore& DefaultsStore::shared()
{
    // Built at the first call and not destroyed at exit, so code running late in shutdown can
    // still reach it.
    static DefaultsStore* store = new DefaultsStore(std::make_unique<FileDefaultsBackend>(standardPath()));
    return *store;
}

std::optional<bool> DefaultsStore::boolValue(const QString& key) const
{
    const QJsonValue v = values_.value(key);
    if (v.isBool())
        return v.toBool();
    return std::nullopt;
}

// A JSON number is held as a double, which is exact for whole numbers up to 2^53 in magnitude. A
// number with a fraction is not cut down to fit but reads as absent.
std::optional<qint64> DefaultsStore::integerValue(const QString& key) const
{
    const QJsonValue v = values_.value(key);
    if (json::isInteger(v))
        return static_cast<qint64>(v.toDouble());
    return std::nullopt;
}

// Also answers for a value set with setInteger(), since JSON has one kind of number: a stored 3
// reads as 3.0.
std::optional<double> DefaultsStore::doubleValue(const QString& key) const
{
    const QJsonValue v = values_.value(key);
    if (v.isDouble())
        return v.toDouble();
    return std::nullopt;
}

std::optional<QString> DefaultsStore::stringValue(const QString& key) const
{
    const QJsonValue v = values_.value(key);
    if (v.isString())
        return v.toString();
    return std::nullopt;
}

std::optional<QByteArray> DefaultsStore::dataValue(const QString& key) const
{
    const QJsonValue v = values_.value(key);
    if (!isDataObject(v))
        return std::nullopt;
    // One illegal character rejects the whole value; the default decoding would skip it and return
    // altered bytes. An empty text decodes to an empty array, which is still a present value.
    const auto decoded = QByteArray::fromBase64Encoding(v.toObject().value(kDataKey).toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

std::optional<QJsonArray> DefaultsStore::arrayValue(const QString& key) const
{
    const QJsonValue v = values_.value(key);
    if (v.isArray())
        return v.toArray();
    return std::nullopt;
}

std::optional<QJsonObject> DefaultsStore::dictionaryValue(const QString& key) const
{
    const QJsonValue v = values_.value(key);
    // Data is stored as an object too, so it is excluded here and answered by dataValue() alone.
    if (v.isObject() && !isDataObject(v))
        return v.toObject();
    return std::nullopt;
}

bool DefaultsStore::boolReading(const QString& key) const
{
    const QJsonValue v = values_.value(key);
    if (v.isBool())
        return v.toBool();
    if (v.isDouble())
        return v.toDouble() != 0.0;
    if (v.isString()) {
        // " Yes " becomes "yes" and reads as true, "-3" is true as a non-zero number, and "on"
        // fails to parse, gives 0 and reads as false.
        const QString s = v.toString().trimmed().toLower();
        return s == QLatin1String("true") || s == QLatin1String("yes") || s.toLongLong() != 0;
    }
    return false;
}

qint64 DefaultsStore::integerReading(const QString& key) const
{
    const QJsonValue v = values_.value(key);
    double d = 0;
    if (v.isBool())
        return v.toBool() ? 1 : 0;
    if (v.isDouble())
        d = v.toDouble();
    else if (v.isString())
        d = v.toString().trimmed().toDouble();
    // A text such as "inf" parses to a non-finite double, and converting that to an integer is
    // undefined. Text that is no number, an array, an object or a missing key leaves d at 0.
    if (!std::isfinite(d))
        return 0;
    // Saturate instead of overflowing the conversion.
    if (d >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    // Both bounds lie just inside the 64-bit range of about 9.223e18, so the cast below cannot
    // overflow: 1e30 gives the maximum and -1e30 the minimum.
    if (d <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    // The cast drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<qint64>(d);
}

double DefaultsStore::doubleReading(const QString& key) const
{
    const QJsonValue v = values_.value(key);
    if (v.isBool())
        return v.toBool() ? 1.0 : 0.0;
    if (v.isDouble())
        return v.toDouble();
    if (v.isString()) {
        // "nan" and "inf" are texts Qt reads as numbers, but no setting is one: they read as 0.
        const double d = v.toString().trimmed().toDouble();
        return std::isfinite(d) ? d : 0.0;
    }
    return 0.0;
}

void DefaultsStore::store(const QString& key, const QJsonValue& value)
{
    // A value that big is no setting; it would also make every later change rewrite it.
    qint64 size = 0;
    if (value.isString())
        size = value.toString().size();
    else if (value.isArray())
        size = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact).size();
    else if (value.isObject())
        size = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact).size();
    if (size > maxValueBytes) {
        logQuietly(QStringLiteral("settings"),
                   QStringLiteral("the value of \"%1\" is refused: %2 bytes is above the limit of %3")
                       .arg(key.left(80))
                       .arg(size)
                       .arg(maxValueBytes));
        return;
    }
    values_.insert(key, value);
    // A failed save keeps the old file and this value in memory; the next change saves everything again.
    backend_->save(values_);
    emit changed(key);
}

void DefaultsStore::setBool(const QString& key, bool value)
{
    store(key, value);
}
void DefaultsStore::setInteger(const QString& key, qint64 value)
{
    store(key, static_cast<double>(value));
}

void DefaultsStore::setDouble(const QString& key, double value)
{
    // JSON has no NaN or infinity; a non-finite double is not a storable value.
    if (!std::isfinite(value)) {
        // Removing the key keeps the previous number from passing for the new one; doubleValue()
        // then answers nothing.
        remove(key);
        return;
    }
    store(key, value);
}

void DefaultsStore::setString(const QString& key, const QString& value)
{
    store(key, value);
}

void DefaultsStore::setData(const QString& key, const QByteArray& value)
{
    // The limit applies to the encoded object. Base64 turns 3 bytes into 4 characters and the
    // wrapper adds 12, so about 786,000 raw bytes fit in the 1,048,576 allowed.
    store(key, QJsonObject{{kDataKey, QString::fromLatin1(value.toBase64())}});
}

void DefaultsStore::setArray(const QString& key, const QJsonArray& value)
{
    store(key, value);
}
void DefaultsStore::setDictionary(const QString& key, const QJsonObject& value)
{
    store(key, value);
}

void DefaultsStore::remove(const QString& key)
{
    // An absent key causes neither a write nor a signal.
    if (!values_.contains(key))
        return;
    values_.remove(key);
    backend_->save(values_);
    emit changed(key);
}

} // namespace velmora
