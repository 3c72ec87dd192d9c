#include "platform/JsonReader.hpp"

#include <algorithm>

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace velmora {

namespace {

QString typeName(QJsonValue::Type type)
{
    switch (type) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        return QStringLiteral("missing");
    }
    return QStringLiteral("unknown");
}

// A double holds 2^63 exactly but not 2^63 - 1, so the upper bound is tested with `<` against this
// value rather than `<=` against the largest integer.
constexpr double kInt64Limit = 9223372036854775808.0; // 2^63

} // namespace

JsonDecodeError::JsonDecodeError(const QString& message) : std::runtime_error(message.toStdString()) {}

JsonObjectReader::JsonObjectReader(const QJsonValue& value, QString context) : context_(std::move(context))
{
    if (!value.isObject())
        throw JsonDecodeError(QStringLiteral("%1: expected an object, found %2").arg(context_, typeName(value.type())));
    object_ = value.toObject();
}

JsonObjectReader::JsonObjectReader(QJsonObject object, QString context)
    : object_(std::move(object)), context_(std::move(context))
{}

// Integer and string-array accessors ask this first, so that a null reads as absent instead of
// failing in the strict `json` functions.
bool JsonObjectReader::has(const QString& key) const
{
    const auto it = object_.constFind(key);
    return it != object_.constEnd() && !it->isNull();
}

void JsonObjectReader::fail(const QString& key, const QString& what) const
{
    // One `arg` call fills all three places in a single pass, so a `%1` inside a key stays plain
    // text.
    throw JsonDecodeError(QStringLiteral("%1.%2: %3").arg(context_, key, what));
}

QJsonValue JsonObjectReader::required(const QString& key, QJsonValue::Type type) const
{
    // A missing key gives an Undefined value, which matches none of the types the accessors ask
    // for, so absence fails the same test and reads "found missing".
    const QJsonValue v = object_.value(key);
    if (v.type() != type)
        fail(key, QStringLiteral("expected %1, found %2").arg(typeName(type), typeName(v.type())));
    return v;
}

std::optional<QJsonValue> JsonObjectReader::optional(const QString& key, QJsonValue::Type type) const
{
    const QJsonValue v = object_.value(key);
    // Absence is settled before the type test; the other way round, a null would be reported as a
    // wrong type.
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (v.type() != type)
        fail(key, QStringLiteral("expected %1, found %2").arg(typeName(type), typeName(v.type())));
    return v;
}

QString JsonObjectReader::requiredString(const QString& key) const
{
    return required(key, QJsonValue::String).toString();
}
double JsonObjectReader::requiredNumber(const QString& key) const
{
    return required(key, QJsonValue::Double).toDouble();
}
QJsonArray JsonObjectReader::requiredArray(const QString& key) const
{
    return required(key, QJsonValue::Array).toArray();
}
QJsonObject JsonObjectReader::requiredObject(const QString& key) const
{
    return required(key, QJsonValue::Object).toObject();
}

qint64 JsonObjectReader::requiredInteger(const QString& key) const
{
    return json::requireInteger(object_.value(key), context_ + u'.' + key);
}

QStringList JsonObjectReader::requiredStringArray(const QString& key) const
{
    return json::requireStringArray(object_.value(key), context_ + u'.' + key);
}

std::optional<QString> JsonObjectReader::optionalString(const QString& key) const
{
    // A wrong type has already thrown inside `optional`, so nullopt from here means only missing
    // or null.
    if (auto v = optional(key, QJsonValue::String))
        return v->toString();
    return std::nullopt;
}

std::optional<double> JsonObjectReader::optionalNumber(const QString& key) const
{
    if (auto v = optional(key, QJsonValue::Double))
        return v->toDouble();
    return std::nullopt;
}

std::optional<QJsonArray> JsonObjectReader::optionalArray(const QString& key) const
{
    if (auto v = optional(key, QJsonValue::Array))
        return v->toArray();
    return std::nullopt;
}

std::optional<QJsonObject> JsonObjectReader::optionalObject(const QString& key) const
{
    if (auto v = optional(key, QJsonValue::Object))
        return v->toObject();
    return std::nullopt;
}

namespace json {

QString requireString(const QJsonValue& value, const QString& context)
{
    if (!value.isString())
        throw JsonDecodeError(QStringLiteral("%1: expected a string, found %2").arg(context, typeName(value.type())));
    return value.toString();
}

QStringList requireStringArray(const QJsonValue& value, const QString& context)
{
    if (!value.isArray())
        throw JsonDecodeError(QStringLiteral("%1: expected an array, found %2").arg(context, typeName(value.type())));
    const QJsonArray array = value.toArray();
    QStringList out;
    out.reserve(array.size());
    // One bad element fails the whole array, and the index names it: a number in third place under
    // `doc.tags` gives "doc.tags[2]: expected a string, found a number".
    for (qsizetype i = 0; i < array.size(); ++i)
        out.append(requireString(array.at(i), QStringLiteral("%1[%2]").arg(context).arg(i)));
    return out;
}

bool isInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // This range is what keeps the cast in `requireInteger` defined: -2^63 fits and passes, while
    // 2^63 is one too many and fails.
    return std::isfinite(d) && std::trunc(d) == d && d >= -kInt64Limit && d < kInt64Limit;
}

qint64 requireInteger(const QJsonValue& value, const QString& context)
{
    if (!isInteger(value))
        throw JsonDecodeError(
            QStringLiteral("%1: expected a whole number, found %2").arg(context, typeName(value.type())));
    return static_cast<qint64>(value.toDouble());
}

std::optional<QJsonObject> parseObject(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // Qt also parses a top-level array without error, so the absence of a parse error is not
    // enough.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

QString boundedText(QString text, qsizetype maxLength)
{
    if (text.size() <= maxLength)
        return text;
    // A negative limit is treated as 0 and gives an empty text.
    qsizetype keep = std::max<qsizetype>(maxLength, 0);
    // With a limit of 5 and an emoji in units 5 and 6, the fifth unit is a high surrogate whose
    // partner would be cut off, so only 4 units are kept.
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    text.truncate(keep);
    return text;
}

} // namespace json
} // namespace velmora
