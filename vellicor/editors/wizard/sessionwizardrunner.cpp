/*
 * Runs the connection wizard until its session is saved to a file or the user gives up. One wizard
 * object serves all rounds, so after a message the user finds the earlier entries in place. Each
 * accepted round goes through the folder length, then the full path length, then the save, and a
 * failure at any of them reports and starts the next round.
 */
#include "sessionwizardrunner.h"

#include "sessionwizard.h"

#include "common/productconstants.h"
#include "vellicor/editors/sessionfilename.h"
#include "vellicor/store/tmessagebox.h"

#include <QCoreApplication>
#include <QMessageBox>

QString SessionWizardRunner::fileNameFor(const QString &folder, const QString &name)
{
    return SessionFileName::unique(folder, SessionFileName::baseName(name));
}

// True only after a successful save. path may be null and is written in that case alone, so a
// cancelled wizard leaves the caller's string as it was.
bool SessionWizardRunner::run(UserOptionsMediator *options, RefPtr<Session> session,
    const QString &folder, Kind kind, const QString &title, QString *path)
{
    if (!session)
        return false;
    SessionWizard wizard(options, session, nullptr);
    // Shown again for a message between two runs, the wizard must stay modal: exec()
    // on a dialog that is already visible would not make it so.
    wizard.setWindowModality(Qt::ApplicationModal);
    // The kind matters only for this icon, used by the two path messages; a failed save uses 3 for
    // both kinds.
    const int pathIcon = kind == Copy ? 2 : 3;
    const int ok = QMessageBox::Ok | TMessageBox::DefaultFlag | TMessageBox::EscapeFlag;
    // An accepted dialog is hidden when exec() returns, so it is shown and raised again to stand
    // behind the message as its parent.
    auto report = [&](const QString &text, int icon) {
        wizard.show();
        wizard.raise();
        wizard.activateWindow();
        TMessageBox::message(true, &wizard, title, text, icon, ok);
    };

    while (wizard.exec() == QDialog::Accepted) {
        // Read anew in each round, because the user may have changed the name after a message.
        const QString name = SessionFileName::baseName(wizard.session()->name());
        const int extensionLength = int(qstrlen(ProductConstants::SessionFileExtension));
        // The 1 is for the slash. If MaxPath were 260, a folder of 259 characters would already
        // fail, as 259 + 1 reaches the limit. Tested before the name, since no shorter name could
        // help.
        if (folder.size() + 1 >= MaxPath) {
            report(QCoreApplication::translate("SessionsForm",
                       "Unable to create connection file. The selected folder exceeds\n"
                       "the maximum path length.\n\n%1")
                       .arg(folder),
                pathIcon);
            continue;
        }
        // Worked out again in each round, so the choice reflects the files in the folder at that
        // moment.
        const QString file = SessionFileName::unique(folder, name);
        // A name within the length in characters may still hold too many bytes.
        if (folder.size() + 1 + name.size() + extensionLength >= MaxPath
            || !SessionFileName::fits(file)) {
            report(QCoreApplication::translate("SessionsForm",
                       "Unable to create connection file. The path will exceed\n"
                       "the maximum path length. Please choose a shorter\n"
                       "connection name."),
                pathIcon);
            continue;
        }
        const QString target = folder + QLatin1Char('/') + file;
        // The session keeps its contents when saving fails, and the next round offers them for
        // another try.
        if (!wizard.session()->save(target)) {
            report(QCoreApplication::translate("SessionsForm",
                       "Cannot save '%1': Access is denied.\n\n"
                       "Make sure the disk is not full or write-protected and that\n"
                       "the file is not currently in use.")
                       .arg(file),
                3);
            continue;
        }
        if (path)
            *path = target;
        return true;
    }
    // Reached when exec() ends with anything but Accepted; no file has been saved by this run.
    return false;
}
