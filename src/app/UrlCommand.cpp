#include "app/UrlCommand.hpp"

#include <QUrl>

#include <array>
#include <utility>

namespace velmora {

namespace {

// Far longer than any command; a longer text is not worth parsing.
constexpr qsizetype maxUrlLength = 2048;

// Names must be lower case, since the input is lowered before the comparison; the refusal message
// lists them separately.
constexpr std::array<std::pair<const char*, UrlCommand>, 5> commands{{
    {"bless", UrlCommand::bless},
    {"show", UrlCommand::show},
    {"hide", UrlCommand::hide},
    {"settings", UrlCommand::settings},
    {"gallery", UrlCommand::gallery},
}};

} // namespace

QString printableArgument(const QString& text)
{
    constexpr qsizetype shown = 120;
    QString out;
    for (const QChar c : text.left(shown))
        out += c.isPrint() ? c : QChar(u'?');
    if (text.size() > shown)
        out += QStringLiteral("…");
    return out;
}

std::optional<UrlCommand> urlCommand(const QString& text)
{
    if (!isVelmoraLink(text))
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    const QString host = url.host(QUrl::FullyDecoded);
    const QString command = (host.isEmpty() ? url.path(QUrl::FullyDecoded) : host).toLower();
    for (const auto& [name, value] : commands) {
        if (command == QLatin1String(name))
            return value;
    }
    return std::nullopt;
}

QString urlCommandRefusal(const QString& text)
{
    if (text.isEmpty() || isVelmoraLink(text))
        return {};
    return QStringLiteral("not a velmora: link: %1 (see velmora --help)").arg(printableArgument(text));
}

bool isVelmoraLink(const QString& text)
{
    if (text.size() > maxUrlLength)
        return false;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme().compare(QStringLiteral("velmora"), Qt::CaseInsensitive) == 0;
}

} // namespace velmora
