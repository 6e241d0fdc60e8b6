/*
 * Turns a path into text that can stand in a unit name, byte by byte, and shortens it where it is
 * too long.
 */
#include "services/scheduling/systemd_escape.h"

#include <QByteArrayList>
#include <QCryptographicHash>

namespace {

bool keptAsIs(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
           c == '_' || c == '.';
}

void appendEscaped(QString &out, char c)
{
    // Without the cast a byte such as 0xC3 could be negative and print as "\xffffffc3".
    out += QString::asprintf("\\x%02x", static_cast<unsigned char>(c));
}

} // namespace

std::optional<QString> SystemdEscape::path(QByteArrayView path)
{
    // Simplified as systemd does it: repeated slashes and "." components go, ".." is refused.
    QByteArrayList components;
    for (const QByteArray &component : path.toByteArray().split('/')) {
        if (component.isEmpty() || component == ".")
            continue;
        if (component == "..")
            return std::nullopt;
        components.append(component);
    }
    if (components.isEmpty())
        return QStringLiteral("-");
    const QByteArray joined = components.join('/');
    QString out;
    out.reserve(joined.size());
    // "/home/a-b" becomes "home-a\x2db": a real "-" is escaped, so it cannot be confused with a
    // slash.
    for (qsizetype i = 0; i < joined.size(); ++i) {
        const char c = joined[i];
        if (c == '/')
            out += QLatin1Char('-');
        else if (keptAsIs(c) && !(i == 0 && c == '.'))
            out += QLatin1Char(c);
        else
            appendEscaped(out, c);
    }
    return out;
}

QString SystemdEscape::boundedName(const QString &prefix, QByteArrayView path, qsizetype longest)
{
    const QString name = prefix + SystemdEscape::path(path).value_or(QStringLiteral("-"));
    if (name.size() <= longest)
        return name;
    // Taken from the whole path, so long paths that differ only in the part cut off still get
    // different names.
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(16));
    qsizetype keep = longest - digest.size() - 1;
    // Never cut through a "\xNN".
    const qsizetype escape = name.lastIndexOf(QLatin1Char('\\'), keep - 1);
    // With longest at 247, keep is 247 - 16 - 1 = 230. An escape at 228 would end at 232, so the
    // cut moves back to 228; one at 226 ends at 230 and stays whole.
    if (escape >= 0 && escape + 4 > keep)
        keep = escape;
    return name.left(keep) + QLatin1Char('-') + digest;
}
