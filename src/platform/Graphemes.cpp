/*
 * Counts and cuts text at the grapheme boundaries Qt finds, and checks the shape of a UUID string
 * character by character.
 */
#include "platform/Graphemes.hpp"

#include <QTextBoundaryFinder>

namespace velmora {

qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (finder.toNextBoundary() != -1)
        ++n;
    return n;
}

QString graphemePrefix(const QString& text, qsizetype count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    // An offset in UTF-16 units, not graphemes: for a two-unit emoji followed by "a", a count of 1
    // leaves it at 2.
    qsizetype end = 0;
    while (n < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        end = next;
        ++n;
    }
    return text.left(end);
}

bool isUuidText(const QString& text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = text.at(i).unicode();
        // The hyphens follow groups of 8, 4, 4 and 4 digits.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

} // namespace velmora
