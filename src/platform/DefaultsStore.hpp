#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace velmora {

// Where the defaults live. The store always holds the whole set in memory and hands every change to the
// backend as one complete object.
class DefaultsBackend {
public:
    virtual ~DefaultsBackend() = default;
    virtual QJsonObject load() = 0;
    virtual bool save(const QJsonObject& values) = 0;
};

// One JSON object in a file, rewritten atomically on every save. A file that does not parse is moved aside
// to "<name>.corrupt-<time>" and the store starts empty, so nothing is overwritten silently. Only a regular
// file up to the cap is read: an oversized file, a FIFO or a link out of the folder is moved aside the same way.
class FileDefaultsBackend final : public DefaultsBackend {
public:
    // A larger file is moved aside like a corrupt one, and a larger set is not saved.
    static constexpr qint64 maxFileBytes = 4 * 1024 * 1024;

    explicit FileDefaultsBackend(QString path);
    QJsonObject load() override;
    bool save(const QJsonObject& values) override;
    const QString& path() const { return path_; }

private:
    QString path_;
};

class MemoryDefaultsBackend final : public DefaultsBackend {
public:
    explicit MemoryDefaultsBackend(QJsonObject initial = {}) : values_(std::move(initial)) {}
    QJsonObject load() override { return values_; }
    bool save(const QJsonObject& values) override
    {
        values_ = values;
        ++saves_;
        return true;
    }
    const QJsonObject& values() const { return values_; }
    int saveCount() const { return saves_; }

private:
    QJsonObject values_;
    int saves_ = 0;
};

// The typed user-defaults store. Kinds: bool, integer and double (JSON numbers), string, array and
// dictionary (as JSON), data (as {"$data": "<base64>"}). A getter answers only when the stored value has
// its kind; anything else reads as absent, and the caller falls back to its default.
class DefaultsStore : public QObject {
    Q_OBJECT
public:
    // A single value above this size (a text, or an array or dictionary as compact JSON) is refused.
    static constexpr qint64 maxValueBytes = 1024 * 1024;

    explicit DefaultsStore(std::unique_ptr<DefaultsBackend> backend, QObject* parent = nullptr);

    // $XDG_CONFIG_HOME/Velmora/defaults.json, created on first use.
    static DefaultsStore& shared();
    static QString standardPath();

    bool contains(const QString& key) const { return values_.contains(key); }
    QJsonValue value(const QString& key) const { return values_.value(key); }
    const QJsonObject& all() const { return values_; }

    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integerValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;
    std::optional<QJsonArray> arrayValue(const QString& key) const;
    std::optional<QJsonObject> dictionaryValue(const QString& key) const;

    // Lenient readings: a number or a numeric text is read as what it says; anything else reads as 0 or
    // false, as does a missing key.
    bool boolReading(const QString& key) const;
    qint64 integerReading(const QString& key) const;
    double doubleReading(const QString& key) const;

    void setBool(const QString& key, bool value);
    void setInteger(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setData(const QString& key, const QByteArray& value);
    void setArray(const QString& key, const QJsonArray& value);
    void setDictionary(const QString& key, const QJsonObject& value);
    void remove(const QString& key);

    DefaultsBackend& backend() { return *backend_; }

signals:
    void changed(const QString& key);

private:
    void store(const QString& key, const QJsonValue& value);

    std::unique_ptr<DefaultsBackend> backend_;
    QJsonObject values_;
};

} // namespace velmora
