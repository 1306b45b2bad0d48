/*
 * Lets the user pick a predefined command or type one, and stores it in whichever of five settings
 * types the session holds. The list and the text field drive each other: choosing a name fills in
 * its command, while editing the text removes the highlight. m_complete records whether there is a
 * command and decides about Finish. On each entry the page adapts the list and an unedited
 * predefined command to the session's type.
 */
#include "sessioncommandpage.h"

#include "ui_sessioncommandpage.h"

#include "sessionwizard_p.h"
#include "wizard.h"

#include "common/productconstants.h"
#include "vellicor/model/rexecsessionsettings.h"
#include "vellicor/model/rloginsessionsettings.h"
#include "vellicor/model/rshsessionsettings.h"
#include "vellicor/model/sshsessionsettings.h"
#include "vellicor/model/telnetsessionsettings.h"

#include <QSignalBlocker>

using namespace WizardSupport;

namespace
{

// The name is both the text in the list and the key by which commandOf finds the command; the list
// shows the entries in this order.
const struct {
    const char *name;
    const char *command;
} predefined[] = {
    { "Linux", "/usr/bin/xterm -ls" },
    { "SunOS (Solaris)", "/usr/openwin/bin/xterm -ls" },
    { "HP-UX XTERM", "/usr/bin/X11/xterm -ls" },
    { "HP-UX DTTERM", "/usr/bin/X11/dtterm -ls" },
    { "IBM-AIX", "/usr/bin/X11/xterm -ls" },
    { "VMS", "create/terminal=decterm/detach" },
    { "Other Unix", "/usr/X11/bin/xterm -ls" },
    { "Linux (Xauth)", "/usr/X11R6/bin/xauth merge -; /usr/bin/xterm -ls" },
    { "IRIX", "/usr/bin/X11/xterm" },
};

// Starts with a blank because it is appended directly to a command.
const char displaySuffix[] = " -display @DISPLAY@";
// Must match the entry in the table letter for letter, or initializePage finds no item to hide.
const char xauthName[] = "Linux (Xauth)";

} // namespace

SessionCommandPage::SessionCommandPage(Wizard *wizard, RefPtr<Session> session)
    : WizardPage(wizard)
    , m_ui(std::make_unique<Ui::SessionCommandPageClass>())
    , m_session(std::move(session))
{
    m_ui->setupUi(this);
    for (const auto &entry : predefined)
        m_ui->listCommand->addItem(QString::fromLatin1(entry.name));
}

SessionCommandPage::~SessionCommandPage() = default;

// Returns the command for a name, or an empty string for an unknown one. For "Linux" that is
// "/usr/bin/xterm -ls", and with a telnet module "/usr/bin/xterm -ls -display @DISPLAY@".
QString SessionCommandPage::commandOf(const QString &name) const
{
    for (const auto &entry : predefined) {
        if (name != QLatin1String(entry.name))
            continue;
        QString command = QString::fromLatin1(entry.command);
        using namespace ProductConstants;
        const QString &module = m_session->module();
        for (const char *word :
            { RexecTypeLower, RLoginTypeLower, RshTypeLower, TelnetTypeLower }) {
            if (module == QLatin1String(word))
                command += QLatin1String(displaySuffix);
        }
        return command;
    }
    return {};
}

void SessionCommandPage::on_editCommand_textChanged(const QString &text)
{
    // Drops the highlight but not the current item, which initializePage still consults.
    m_ui->listCommand->clearSelection();
    m_complete = !text.isEmpty();
    emit stateChanged();
}

void SessionCommandPage::on_listCommand_currentTextChanged(const QString &text)
{
    const QString command = commandOf(text);
    if (command.isEmpty())
        return;
    {
        // Without the blocker, setText would run the slot above and clear the selection just made.
        // As that slot is silenced, the flag and the signal are handled below.
        const QSignalBlocker blocker(m_ui->editCommand);
        m_ui->editCommand->setText(command);
    }
    m_complete = true;
    emit stateChanged();
}

void SessionCommandPage::initializePage()
{
    Session &session = *m_session;
    const bool noXauth
        = holds<TelnetSessionSettings>(session) || holds<RLoginSessionSettings>(session);
    // The exact match keeps the plain "Linux" entry visible.
    const auto xauthItems = m_ui->listCommand->findItems(
        QLatin1String(xauthName), Qt::MatchExactly | Qt::MatchCaseSensitive);
    for (QListWidgetItem *item : xauthItems)
        item->setHidden(noXauth);

    withSettings<RexecSessionSettings, RLoginSessionSettings, RshSessionSettings,
        SshSessionSettings, TelnetSessionSettings>(session, [this](const auto &settings) {
        m_ui->editCommand->setText(settings.command());
        // Returns false because the settings are only read; saveData returns true after changing
        // them.
        return false;
    });
    on_listCommand_currentTextChanged(m_ui->editCommand->text());

    // The chosen name's command follows a change of type (the display option), but
    // a command the user edited after choosing a name is kept.
    if (QListWidgetItem *current = m_ui->listCommand->currentItem()) {
        const QString text = m_ui->editCommand->text();
        for (const auto &entry : predefined) {
            if (current->text() != QLatin1String(entry.name))
                continue;
            const QString plain = QString::fromLatin1(entry.command);
            // Both forms count as unedited. With "IRIX" current, "/usr/bin/X11/xterm" gains the
            // display option once the session is telnet and loses it again for SSH, while
            // "/usr/bin/X11/xterm -bg black" equals neither form and stays.
            if (text == plain || text == plain + QLatin1String(displaySuffix))
                on_listCommand_currentTextChanged(current->text());
        }
    }
    m_ui->editCommand->setFocus();
}

void SessionCommandPage::saveData()
{
    const QString command = m_ui->editCommand->text();
    withSettings<RexecSessionSettings, RLoginSessionSettings, RshSessionSettings,
        SshSessionSettings, TelnetSessionSettings>(*m_session, [&command](auto &settings) {
        settings.setCommand(command);
        return true;
    });
}

bool SessionCommandPage::isFinishEnabled()
{
    return m_complete;
}

bool SessionCommandPage::isCancelEnabled()
{
    return true;
}

bool SessionCommandPage::isBackEnabled()
{
    return true;
}

void SessionCommandPage::finish()
{
    saveData();
}

void SessionCommandPage::back()
{
    // Keeps the command for the return to this page, possibly with another session type.
    saveData();
    wizard()->setCurrentPage(CredentialsPage);
}

bool SessionCommandPage::validatePage()
{
    return checkStorableTexts({ { m_ui->labelCommand, m_ui->editCommand->text() } });
}
