#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace velmora {

// Thrown by the strict readers; a decoder lets it propagate so the whole document fails.
class JsonDecodeError : public std::runtime_error {
public:
    explicit JsonDecodeError(const QString& message);
};

// Strict typed access to one JSON object: a required key must be present, non-null and of the exact JSON
// type; an optional key may be missing or null (both read as absent), and any other type fails.
class JsonObjectReader {
public:
    JsonObjectReader(const QJsonValue& value, QString context);
    explicit JsonObjectReader(QJsonObject object, QString context = {});

    const QJsonObject& object() const { return object_; }
    bool has(const QString& key) const; // present and not null

    QString requiredString(const QString& key) const;
    double requiredNumber(const QString& key) const;
    qint64 requiredInteger(const QString& key) const;
    QJsonArray requiredArray(const QString& key) const;
    QJsonObject requiredObject(const QString& key) const;
    QStringList requiredStringArray(const QString& key) const;

    std::optional<QString> optionalString(const QString& key) const;
    std::optional<double> optionalNumber(const QString& key) const;
    std::optional<QJsonArray> optionalArray(const QString& key) const;
    std::optional<QJsonObject> optionalObject(const QString& key) const;

private:
    QJsonValue required(const QString& key, QJsonValue::Type type) const;
    std::optional<QJsonValue> optional(const QString& key, QJsonValue::Type type) const;
    [[noreturn]] void fail(const QString& key, const QString& what) const;

    QJsonObject object_;
    QString context_;
};

namespace json {

QString requireString(const QJsonValue& value, const QString& context);
QStringList requireStringArray(const QJsonValue& value, const QString& context);
// A JSON number that is a whole value in the 64-bit range (1.0 counts, 1.5 does not).
qint64 requireInteger(const QJsonValue& value, const QString& context);
bool isInteger(const QJsonValue& value);

// The text cut to at most `maxLength` UTF-16 units, never inside a surrogate pair: outside texts meant to be
// shown are held to a generous length, so a huge one cannot stall or break a layout.
QString boundedText(QString text, qsizetype maxLength);

// Parses bytes whose top level must be an object; nullopt for anything else.
std::optional<QJsonObject> parseObject(const QByteArray& bytes);

} // namespace json
} // namespace velmora
