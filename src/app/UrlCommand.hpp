#pragma once

#include <QString>

#include <optional>

namespace velmora {

// The commands of the velmora URL scheme.
enum class UrlCommand { bless, show, hide, settings, gallery };

// The command a URL names: scheme "velmora" (any case), command = the host, or the path when there is no host,
// in any case. Anything else (another scheme, an unknown command, text that is no URL) names nothing.
std::optional<UrlCommand> urlCommand(const QString& text);

} // namespace velmora
