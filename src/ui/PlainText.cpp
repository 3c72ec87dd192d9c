/*
 * Rewrites text so that Qt displays it literally, by HTML escaping or by doubling ampersands.
 */
#include "ui/PlainText.hpp"

namespace velmora {

QString plainToolTip(const QString& text)
{
    // Qt shows no tip for an empty string, but would for an empty paragraph.
    if (text.isEmpty())
        return text;
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString escapeMnemonic(const QString& text)
{
    QString out = text;
    out.replace(u'&', QStringLiteral("&&"));
    return out;
}

} // namespace velmora
