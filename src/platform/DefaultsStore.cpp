#include "platform/DefaultsStore.hpp"

#include "platform/AtomicFile.hpp"
#include "platform/JsonReader.hpp"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>

#include <cmath>
#include <limits>

namespace velmora {

namespace {

const QString kDataKey = QStringLiteral("$data");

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
    QFile file(path_);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    file.close();
    if (auto object = json::parseObject(bytes))
        return *object;
    // Keep the unreadable file for the user to inspect; the store starts empty.
    const QString aside = path_ + QStringLiteral(".corrupt-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QFile::remove(aside);
    QFile::rename(path_, aside);
    return {};
}

bool FileDefaultsBackend::save(const QJsonObject& values)
{
    return writeFileAtomically(path_, QJsonDocument(values).toJson(QJsonDocument::Indented));
}

DefaultsStore::DefaultsStore(std::unique_ptr<DefaultsBackend> backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), values_(backend_->load())
{
}

QString DefaultsStore::standardPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Velmora/defaults.json");
}

DefaultsStore& DefaultsStore::shared()
{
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

std::optional<qint64> DefaultsStore::integerValue(const QString& key) const
{
    const QJsonValue v = values_.value(key);
    if (json::isInteger(v))
        return static_cast<qint64>(v.toDouble());
    return std::nullopt;
}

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
    if (!std::isfinite(d))
        return 0;
    // Saturate instead of overflowing the conversion.
    if (d >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (d <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(d);
}

double DefaultsStore::doubleReading(const QString& key) const
{
    const QJsonValue v = values_.value(key);
    if (v.isBool())
        return v.toBool() ? 1.0 : 0.0;
    if (v.isDouble())
        return v.toDouble();
    if (v.isString())
        return v.toString().trimmed().toDouble();
    return 0.0;
}

void DefaultsStore::store(const QString& key, const QJsonValue& value)
{
    values_.insert(key, value);
    backend_->save(values_);
    emit changed(key);
}

void DefaultsStore::setBool(const QString& key, bool value) { store(key, value); }
void DefaultsStore::setInteger(const QString& key, qint64 value) { store(key, static_cast<double>(value)); }

void DefaultsStore::setDouble(const QString& key, double value)
{
    // JSON has no NaN or infinity; a non-finite double is not a storable value.
    if (!std::isfinite(value)) {
        remove(key);
        return;
    }
    store(key, value);
}

void DefaultsStore::setString(const QString& key, const QString& value) { store(key, value); }

void DefaultsStore::setData(const QString& key, const QByteArray& value)
{
    store(key, QJsonObject{{kDataKey, QString::fromLatin1(value.toBase64())}});
}

void DefaultsStore::setArray(const QString& key, const QJsonArray& value) { store(key, value); }
void DefaultsStore::setDictionary(const QString& key, const QJsonObject& value) { store(key, value); }

void DefaultsStore::remove(const QString& key)
{
    if (!values_.contains(key))
        return;
    values_.remove(key);
    backend_->save(values_);
    emit changed(key);
}

} // namespace velmora
