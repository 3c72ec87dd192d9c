#pragma once

#include <QString>

#include <optional>

namespace velmora {

// The commands of the velmora URL scheme.
enum class UrlCommand { bless, show, hide, settings, gallery };

// The command a URL names: scheme "velmora" (any case), command = the host, or the path when there is no host,
// in any case. Anything else (another scheme, an unknown command, text that is no URL) names nothing.
std::optional<UrlCommand> urlCommand(const QString& text);

// Whether the text is a link of the velmora scheme (any case), whatever command it names.
bool isVelmoraLink(const QString& text);
// Why a launch argument is refused, as one line for the terminal (the argument shown without control
// characters, cut short when long); empty for a velmora: link, even one naming no command (a browser may hand
// such a link over, and the app then starts or is reached and ignores it), and for none (a plain launch).
QString urlCommandRefusal(const QString& text);
// A command-line argument as it may be printed: control characters (which could steer the terminal) become
// "?", and a long one is cut short.
QString printableArgument(const QString& text);

} // namespace velmora
