/*
 * Switches starting at login on or off by writing or removing a desktop entry in the user's
 * autostart folder. The file is the only state: isEnabled() reads it afresh, and setEnabled()
 * replaces or deletes it. The command line is encoded in two layers, first each argument by the
 * Exec rules, then the joined line as a desktop entry string.
 */
#include "Platform/AutostartEntry.h"

#include "Support/PrivateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace mirvane {

namespace {

// Characters that make an Exec argument need double quotes.
bool needsQuoting(const QString &argument)
{
    // Without quotes an empty argument would vanish between the separating spaces.
    if (argument.isEmpty())
        return true;
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    for (QChar c : argument) {
        if (reserved.contains(c))
            return true;
    }
    return false;
}

QString quoteArgument(const QString &argument)
{
    QString text = argument;
    // A literal percent sign would start a field code.
    text.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // Testing the original is enough: doubling adds only percent signs, which are not in the
    // reserved set. So "50%" becomes 50%% without quotes.
    if (!needsQuoting(argument))
        return text;
    QString quoted = QStringLiteral("\"");
    for (QChar c : text) {
        // Inside the quotes just these four need a backslash; a space or "&" stands as it is.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

// The escapes of a desktop entry string value.
QString escapeString(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

AutostartEntry::AutostartEntry(QString directory, QString fileName, QString program, QStringList arguments)
    : m_directory(std::move(directory))
    , m_fileName(std::move(fileName))
    , m_program(std::move(program))
    , m_arguments(std::move(arguments))
{
}

AutostartEntry AutostartEntry::forCurrentUser()
{
    // applicationFilePath() needs the QCoreApplication object, so call this after it has been
    // created.
    return AutostartEntry(userDirectory(), QStringLiteral("mirvane.desktop"),
                          QCoreApplication::applicationFilePath());
}

QString AutostartEntry::userDirectory()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored like an unset one, otherwise the folder would depend
    // on the working directory.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

QString AutostartEntry::filePath() const
{
    return m_directory + QLatin1Char('/') + m_fileName;
}

QString AutostartEntry::execValue(const QString &program, const QStringList &arguments)
{
    QStringList parts{quoteArgument(program)};
    for (const QString &argument : arguments)
        parts << quoteArgument(argument);
    // The second layer must come last, over the finished quoting. The argument a\b is first quoted
    // as "a\\b" and then stored with four backslashes, which a reader undoes in reverse order.
    return escapeString(parts.join(QLatin1Char(' ')));
}

QString AutostartEntry::contents() const
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Mirvane\n"
                          "Exec=")
        + execValue(m_program, m_arguments)
        + QStringLiteral("\n"
                         "Terminal=false\n"
                         "X-GNOME-Autostart-enabled=true\n");
}

// A file that can't be opened means off. One that opens counts as on unless its main group holds a
// key that disables it.
bool AutostartEntry::isEnabled() const
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Each group header updates this, so keys of other groups, such as a desktop action,
            // are passed over.
            inMainGroup = line == u"[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        // Splits at the first "=", so a value that contains further ones stays whole.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == u"Hidden" && value == u"true")
            return false;
        if (key == u"X-GNOME-Autostart-enabled" && value == u"false")
            return false;
    }
    return true;
}

// Returns nothing on success and the error text on failure.
std::optional<QString> AutostartEntry::setEnabled(bool enabled) const
{
    if (!enabled) {
        QFile file(filePath());
        // An entry that is already gone counts as success, so switching off twice is no error.
        if (!file.exists() || file.remove())
            return std::nullopt;
        return file.errorString();
    }
    // mkpath() also succeeds when the folder exists, so this fails only if it can't be made.
    if (!QDir().mkpath(m_directory))
        return QStringLiteral("The folder %1 could not be created.").arg(m_directory);
    // Whole or not at all, never through a link.
    QString error;
    // The full contents are written, not an edit of the old file, so a Hidden=true line left there
    // doesn't survive.
    if (!privatefiles::writeAtomically(filePath(), contents().toUtf8(), &error))
        return error;
    return std::nullopt;
}

} // namespace mirvane
