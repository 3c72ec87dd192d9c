#include "fx/FxData.hpp"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace velmora::FxData {

const QHash<QString, std::uint32_t>& named()
{
    // Built on the first call and kept for the life of the program, so references and iterators
    // into it stay valid. Lookup is case-sensitive: "Gold" is not a name.
    static const QHash<QString, std::uint32_t> table{
        {QStringLiteral("gold"), 0xFFC85A},   {QStringLiteral("white"), 0xFFF4DC},
        {QStringLiteral("orange"), 0xFF9A3C}, {QStringLiteral("red"), 0xFF4D4D},
        {QStringLiteral("green"), 0x63F27E},  {QStringLiteral("blue"), 0x72A8FF},
        {QStringLiteral("pink"), 0xFF6FCB},   {QStringLiteral("silver"), 0xE6ECF6},
        {QStringLiteral("yellow"), 0xFFE45A}, {QStringLiteral("purple"), 0xC57EFF},
        {QStringLiteral("teal"), 0x2FD3C0},   {QStringLiteral("grey"), 0x8A8580},
        {QStringLiteral("paper"), 0xD8322E},
    };
    return table;
}

std::optional<double> number(const QJsonValue& value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isBool())
        return value.toBool() ? 1.0 : 0.0;
    return std::nullopt;
}

double f(const QJsonObject& dict, const QString& key, double fallback)
{
    // An absent key reads as an undefined value, which number() rejects like any wrong kind. A
    // stored 0 is kept and does not trigger the fallback.
    return number(dict.value(key)).value_or(fallback);
}

double number(const QJsonObject& dict, const char* name, double fallback)
{
    const double value = f(dict, QString::fromLatin1(name), fallback);
    return std::isfinite(value) ? value : fallback;
}

QList<double> numberList(const QJsonValue& value)
{
    QList<double> out;
    if (!value.isArray())
        return out;
    const QJsonArray array = value.toArray();
    out.reserve(array.size());
    // Bad elements become 0 instead of being skipped, so positions keep their meaning: [1, "x",
    // true] gives 1, 0, 1.
    for (const QJsonValue& element : array)
        out.append(number(element).value_or(0.0));
    return out;
}

std::optional<QList<double>> floats(const QJsonObject& dict, const QString& key)
{
    const QJsonValue value = dict.value(key);
    if (!value.isArray())
        return std::nullopt;
    return numberList(value);
}

QList<QList<double>> grid(const QJsonObject& dict, const QString& key)
{
    QList<QList<double>> rows;
    const QJsonValue value = dict.value(key);
    if (!value.isArray())
        return rows;
    const QJsonArray array = value.toArray();
    rows.reserve(array.size());
    // Row indices survive bad rows: [[1, 2], 5, [3]] gives {1, 2}, {}, {3}.
    for (const QJsonValue& row : array)
        rows.append(numberList(row));
    return rows;
}

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    // No digit has this value, so callers can test for a negative result.
    return -1;
}

} // namespace

std::uint32_t color(const QJsonValue& value, std::uint32_t fallback)
{
    if (!value.isString())
        return fallback;
    const QString text = value.toString();
    const auto it = named().constFind(text);
    if (it != named().constEnd())
        return *it;
    // The length test also keeps the indices 1 to 6 below in range.
    if (text.size() != 7 || text.front() != u'#')
        return fallback;
    // Digit by digit: a general number parser would also take signs, blanks or a "0x" prefix.
    std::uint32_t rgb = 0;
    for (qsizetype i = 1; i < 7; ++i) {
        const int digit = hexDigit(text.at(i));
        if (digit < 0)
            return fallback;
        // Each digit shifts the earlier ones up by four bits: "#0A10FF" runs 0, 10, 161, 2576,
        // 41231, 659711, which is 0x0A10FF.
        rgb = rgb * 16 + static_cast<std::uint32_t>(digit);
    }
    return rgb;
}

std::optional<QList<std::uint32_t>> colors(const QJsonObject& dict, const QString& key,
                                           std::optional<QList<std::uint32_t>> fallback)
{
    const QJsonValue value = dict.value(key);
    // Unlike floats(), an empty array counts as absent here.
    if (!value.isArray() || value.toArray().isEmpty())
        return fallback;
    QList<std::uint32_t> out;
    const QJsonArray array = value.toArray();
    out.reserve(array.size());
    for (const QJsonValue& element : array)
        out.append(color(element, 0xFFFFFF));
    return out;
}

void sounds(const QJsonValue& value, QSet<QString>& into)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            const QJsonValue element = it.value();
            // Only a string under these keys is a name. An object or array there is searched
            // instead, so {"sound": {"loop": "hum"}} adds "hum". Strings under other keys reach
            // the recursion and add nothing.
            if (element.isString() && (it.key() == u"sound" || it.key() == u"loop"))
                into.insert(element.toString());
            else if (element.isString() && it.key() == u"engine")
                into.insert(QStringLiteral("engine_") + element.toString());
            else
                sounds(element, into);
        }
        return;
    }
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue& element : array)
            sounds(element, into);
    }
}

bool isTooNew(const QJsonObject& fx)
{
    const std::optional<double> v = number(fx.value(QStringLiteral("v")));
    // Truncation toward zero is above 1 exactly when the value is at least 2.
    return v && *v >= 2.0;
}

bool same(const QJsonValue& a, const QJsonValue& b)
{
    // Numbers come before the type test because true and 1 have different JSON types yet must
    // compare equal. A number against a non-number is unequal.
    const std::optional<double> na = number(a);
    const std::optional<double> nb = number(b);
    if (na || nb)
        return na && nb && *na == *nb;
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case QJsonValue::String:
        return a.toString() == b.toString();
    case QJsonValue::Array: {
        const QJsonArray x = a.toArray();
        const QJsonArray y = b.toArray();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!same(x.at(i), y.at(i)))
                return false;
        return true;
    }
    case QJsonValue::Object:
        return same(a.toObject(), b.toObject());
    default:
        return true; // null and undefined
    }
}

bool same(const QJsonObject& a, const QJsonObject& b)
{
    if (a.size() != b.size())
        return false;
    // With equal sizes, finding each key of a in b is enough; b cannot hold an extra one.
    for (auto it = a.constBegin(); it != a.constEnd(); ++it) {
        const auto other = b.constFind(it.key());
        if (other == b.constEnd() || !same(it.value(), other.value()))
            return false;
    }
    return true;
}

double clamped(double value, double lo, double hi, double fallback)
{
    // Infinity gives the fallback too, not the nearer bound. The fallback itself is not clamped,
    // and lo must not exceed hi.
    if (!std::isfinite(value))
        return fallback;
    return std::clamp(value, lo, hi);
}

} // namespace velmora::FxData
