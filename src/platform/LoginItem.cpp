#include "platform/LoginItem.hpp"

#include "platform/AtomicFile.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>

namespace velmora {

namespace {

// One of these is enough to put an argument in double quotes; inside the quotes, only the four
// characters tested in `quoteExecArgument` also take a backslash.
const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");

// The general string escapes of a desktop entry value.
QString escapeValue(const QString& s)
{
    QString out;
    for (QChar c : s) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString unescapeValue(const QString& s)
{
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i) == u'\\' && i + 1 < s.size()) {
            const QChar n = s.at(++i);
            switch (n.unicode()) {
            case 's':
                out += u' ';
                break;
            case 'n':
                out += u'\n';
                break;
            case 't':
                out += u'\t';
                break;
            case 'r':
                out += u'\r';
                break;
            case '\\':
                out += u'\\';
                break;
            default:
                out += u'\\';
                out += n;
            }
        } else {
            out += s.at(i);
        }
    }
    return out;
}

struct DesktopEntry {
    bool valid = false;
    QHash<QString, QString> values;
};

DesktopEntry parseEntry(const QByteArray& bytes)
{
    DesktopEntry entry;
    bool inMain = false;
    bool sawMain = false;
    for (const QByteArray& rawLine : bytes.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']'))
                return {};
            inMain = line == QLatin1String("[Desktop Entry]");
            sawMain = sawMain || inMain;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0 || !sawMain)
            return {};
        if (inMain)
            entry.values.insert(line.left(eq).trimmed(), unescapeValue(line.mid(eq + 1).trimmed()));
    }
    entry.valid = sawMain && entry.values.value(QStringLiteral("Type")) == QLatin1String("Application")
                  && entry.values.contains(QStringLiteral("Exec"));
    return entry;
}

} // namespace

AutostartLoginItem::AutostartLoginItem(QString entryPath, QString executable)
    : entryPath_(std::move(entryPath)), executable_(std::move(executable))
{
    if (entryPath_.isEmpty())
        entryPath_ = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                     + QStringLiteral("/autostart/velmora.desktop");
    if (executable_.isEmpty())
        executable_ = QCoreApplication::applicationFilePath();
}

QString AutostartLoginItem::quoteExecArgument(const QString& argument)
{
    QString arg = argument;
    // A lone `%` starts a field code in an Exec line, so `100%` is written `100%%`.
    arg.replace(u'%', QStringLiteral("%%"));
    // An empty argument has to be written as `""`, or it would vanish when the line is split.
    bool needsQuotes = arg.isEmpty();
    for (QChar c : arg)
        needsQuotes = needsQuotes || kReserved.contains(c);
    if (!needsQuotes)
        return arg;
    QString quoted = QStringLiteral("\"");
    for (QChar c : arg) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    return quoted;
}

QStringList AutostartLoginItem::splitExec(const QString& exec, bool* ok)
{
    QStringList args;
    QString current;
    bool inQuotes = false;
    // Tells `""` from a run of spaces: both leave `current` empty, but only the first is an
    // argument.
    bool hasToken = false;
    if (ok)
        *ok = true;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (inQuotes) {
            if (c == u'\\' && i + 1 < exec.size()) {
                current += exec.at(++i);
            } else if (c == u'"') {
                inQuotes = false;
            } else {
                current += c;
            }
        } else if (c == u'"') {
            inQuotes = true;
            hasToken = true;
        } else if (c == u' ') {
            if (hasToken)
                args << current;
            current.clear();
            hasToken = false;
        } else {
            current += c;
            hasToken = true;
        }
    }
    // An unclosed quote discards the arguments already gathered; `ok` is what separates this from
    // an empty line.
    if (inQuotes) {
        if (ok)
            *ok = false;
        return {};
    }
    if (hasToken)
        args << current;
    // Only doubled percent signs are undone; a field code such as `%u` stays in its argument.
    for (QString& a : args)
        a.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return args;
}

// Quoting must come before escaping, since readers unescape first. One backslash in the path
// becomes two by quoting and four in the file.
QString AutostartLoginItem::entryText() const
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Velmora\n"
                          "Comment=A charm that hangs on your desktop\n"
                          "Exec=%1\n"
                          "Icon=velmora\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(escapeValue(quoteExecArgument(executable_)));
}

QStringList AutostartLoginItem::execArguments() const
{
    QFile file(entryPath_);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const DesktopEntry entry = parseEntry(file.readAll());
    return entry.valid ? splitExec(entry.values.value(QStringLiteral("Exec"))) : QStringList{};
}

bool AutostartLoginItem::isEnabled() const
{
    QFile file(entryPath_);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const DesktopEntry entry = parseEntry(file.readAll());
    // Desktops that honour X-GNOME-Autostart-enabled skip an entry that says false, so it is off too.
    return entry.valid && entry.values.value(QStringLiteral("Hidden")) != QLatin1String("true")
           && entry.values.value(QStringLiteral("X-GNOME-Autostart-enabled")) != QLatin1String("false");
}

// Turning on writes the full entry text rather than editing flags in the old one; turning off
// deletes the file, and a file already absent counts as success.
bool AutostartLoginItem::setEnabled(bool enabled, QString* error)
{
    if (enabled)
        return writeFileAtomically(entryPath_, entryText().toUtf8(), error);
    if (!QFile::exists(entryPath_))
        return true;
    QFile file(entryPath_);
    if (!file.remove()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace velmora
