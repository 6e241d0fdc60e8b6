/*
 * Builds a non-modal-ready message box with the version, licence and storage paths, all set in the
 * constructor from the static text().
 */
#include "about_box.h"

#include "services/files/tilde_path.h"
#include "services/journal/journal_location.h"

#include <QCoreApplication>
#include <QSettings>

AboutBox::AboutBox(QWidget *parent)
    : QMessageBox(parent)
{
    setWindowTitle(tr("About Tidora"));
    setIconPixmap(windowIcon().pixmap(64, 64));
    setTextFormat(Qt::PlainText);
    setText(tr("Tidora %1").arg(QCoreApplication::applicationVersion()));
    setInformativeText(text());
    setStandardButtons(QMessageBox::Close);
    // Closing the box deletes it, so it must be created with new and not used after that.
    setAttribute(Qt::WA_DeleteOnClose);
}

QString AboutBox::text()
{
    // The two-argument arg() replaces both markers in one pass, so a "%2" inside the journal's
    // path stays as it is.
    return tr("Tidies one folder at a time.\n\n"
              "Licence: all rights reserved by the Tidora developers; Tidora may be installed and run. "
              "Its icons are from the Material Design icon font, under the Apache License 2.0.\n\n"
              "Journal of sort runs: %1\n"
              "Settings: %2")
        .arg(TildePath::of(JournalLocation::defaultPath()), TildePath::of(QSettings().fileName()));
}
