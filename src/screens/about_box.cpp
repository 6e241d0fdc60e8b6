#include "about_box.h"

#include "services/journal/journal_location.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

namespace {

// A path in the user's home reads as the user knows it: ~/.config/Tidora/Tidora.conf.
QString asUserKnowsIt(const QString &path)
{
    const QString home = QDir::homePath();
    if (path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

} // namespace

AboutBox::AboutBox(QWidget *parent)
    : QMessageBox(parent)
{
    setWindowTitle(tr("About Tidora"));
    setIconPixmap(windowIcon().pixmap(64, 64));
    setTextFormat(Qt::PlainText);
    setText(tr("Tidora %1").arg(QCoreApplication::applicationVersion()));
    setInformativeText(text());
    setStandardButtons(QMessageBox::Close);
    setAttribute(Qt::WA_DeleteOnClose);
}

QString AboutBox::text()
{
    return tr("Tidies one folder at a time.\n\n"
              "Licence: all rights reserved by the Tidora developers; Tidora may be installed and run. "
              "Its icons are from the Material Design icon font, under the Apache License 2.0.\n\n"
              "Journal of sort runs: %1\n"
              "Settings: %2")
        .arg(asUserKnowsIt(JournalLocation::defaultPath()), asUserKnowsIt(QSettings().fileName()));
}
