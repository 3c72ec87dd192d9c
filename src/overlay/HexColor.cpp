#include "overlay/HexColor.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace velmora {

std::optional<qint64> parseHex64(QStringView digits)
{
    bool negative = false;
    qsizetype i = 0;
    if (i < digits.size() && (digits[i] == u'+' || digits[i] == u'-')) {
        negative = digits[i] == u'-';
        ++i;
    }
    if (i == digits.size())
        return std::nullopt;
    // The magnitude may reach 2^63 for a negative value; anything beyond does not fit.
    constexpr std::uint64_t limitPositive = std::uint64_t(std::numeric_limits<qint64>::max());
    // Two's complement holds one more negative value than positive ones, so -8000000000000000 is
    // accepted while the same digits without the minus are refused.
    const std::uint64_t limit = negative ? limitPositive + 1 : limitPositive;
    std::uint64_t magnitude = 0;
    for (; i < digits.size(); ++i) {
        const char16_t ch = digits[i].unicode();
        int digit;
        if (ch >= u'0' && ch <= u'9')
            digit = ch - u'0';
        else if (ch >= u'a' && ch <= u'f')
            digit = ch - u'a' + 10;
        else if (ch >= u'A' && ch <= u'F')
            digit = ch - u'A' + 10;
        else
            return std::nullopt;
        // Tested before multiplying, since the product itself could wrap. With digit 0 and the
        // positive limit the bound is 0x7FFFFFFFFFFFFFF, so a magnitude of 0x800000000000000 stops
        // here.
        if (magnitude > (limit - std::uint64_t(digit)) / 16)
            return std::nullopt;
        magnitude = magnitude * 16 + std::uint64_t(digit);
    }
    if (negative)
        return qint64(std::uint64_t(0) - magnitude); // two's complement, INT64_MIN included
    return qint64(magnitude);
}

QColor colorFromHex(QStringView text)
{
    // "The first character" is a whole code point, so a leading emoji does not leave half a surrogate.
    qsizetype skip = text.isEmpty() ? 0 : 1;
    if (skip == 1 && text.size() >= 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate())
        skip = 2;
    const QStringView rest = text.mid(skip);
    const qint64 v = rest.isEmpty() ? 0 : parseHex64(rest).value_or(0);
    return QColor::fromRgbF(float((v >> 16) & 255) / 255.0f, float((v >> 8) & 255) / 255.0f, float(v & 255) / 255.0f,
                            1.0f);
}

static float blend(float from, float to, double level)
{
    // Clamping keeps the result between the two ends: 0.2 toward 1 at level 0.5 gives 0.6, and any
    // level above 1 gives 1.
    return float(from + (to - from) * std::clamp(level, 0.0, 1.0));
}

QColor highlighted(const QColor& color, double level)
{
    return QColor::fromRgbF(blend(color.redF(), 1, level), blend(color.greenF(), 1, level),
                            blend(color.blueF(), 1, level), color.alphaF());
}

QColor darkened(const QColor& color, double level)
{
    return QColor::fromRgbF(blend(color.redF(), 0, level), blend(color.greenF(), 0, level),
                            blend(color.blueF(), 0, level), color.alphaF());
}

} // namespace velmora
