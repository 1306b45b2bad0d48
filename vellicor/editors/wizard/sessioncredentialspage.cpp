/*
 * Moves the login and password between the session settings and the two fields. initializePage()
 * takes the stored password from Base64 through unprotectData() into the field, and saveData()
 * goes the other way when the user leaves by Next or Back. Each save empties the field, so
 * initializePage() has to refill it before the next one. m_unreadable and m_typed link the two:
 * together they tell saveData() whether an empty field means "no password" or "the old one could
 * not be shown". An rsh connection has a login only.
 */
#include "sessioncredentialspage.h"

#include "ui_sessioncredentialspage.h"

#include "sessionwizard_p.h"
#include "wizard.h"

#include "common/productconstants.h"
#include "platform/dataprotection.h"
#include "vellicor/editors/passwordfields.h"
#include "vellicor/model/rexecsessionsettings.h"
#include "vellicor/model/rloginsessionsettings.h"
#include "vellicor/model/rshsessionsettings.h"
#include "vellicor/model/sshsessionsettings.h"
#include "vellicor/model/telnetsessionsettings.h"
#include "vellicor/model/tesselsessionsettings.h"
#include "vellicor/store/tmessagebox.h"

#include <QMessageBox>

using namespace WizardSupport;

namespace
{

// The description that protectData() receives along with the password. A module outside these
// five, such as rsh, gives an empty string.
QString descriptionOf(const QString &module)
{
    using namespace ProductConstants;
    if (module == QLatin1String(SshTypeLower))
        return QStringLiteral("SSH password");
    if (module == QLatin1String(RexecTypeLower))
        return QStringLiteral("rexec password");
    if (module == QLatin1String(RLoginTypeLower))
        return QStringLiteral("rlogin password");
    if (module == QLatin1String(TelnetTypeLower))
        return QStringLiteral("telnet password");
    if (module == QLatin1String(TesselTypeLower))
        return QStringLiteral("TESSEL password");
    return {};
}

} // namespace

SessionCredentialsPage::SessionCredentialsPage(Wizard *wizard, RefPtr<Session> session)
    : WizardPage(wizard)
    , m_ui(std::make_unique<Ui::SessionCredentialsPageClass>())
    , m_session(std::move(session))
{
    m_ui->setupUi(this);
    // textEdited reports only the user's own edits, not setText() or clear(), so filling or wiping
    // the field does not count as typing.
    connect(m_ui->editPassword, &QLineEdit::textEdited, this, [this] { m_typed = true; });
}

SessionCredentialsPage::~SessionCredentialsPage()
{
    secureZeroMemoryPassword();
}

void SessionCredentialsPage::initializePage()
{
    Session &session = *m_session;
    QString stored;
    // The callback returns false, so the settings are only read here and the session is not
    // written.
    const bool withPassword
        = withSettings<RexecSessionSettings, RLoginSessionSettings, SshSessionSettings,
            TelnetSessionSettings, TesselSessionSettings>(session, [&](const auto &settings) {
              m_ui->editLogin->setText(settings.login());
              stored = settings.password();
              return false;
          });
    // The type is tested before rshSettings() is called because fetching a type's settings
    // converts the held ones to it.
    if (!withPassword && holds<RshSessionSettings>(session))
        m_ui->editLogin->setText(session.rshSettings().login());

    m_unreadable = false;
    m_typed = false;
    if (!stored.isEmpty()) {
        QByteArray clear;
        QString description;
        const QByteArray blob = QByteArray::fromBase64(stored.toLatin1());
        if (unprotectData(blob, &clear, &description)) {
            QString text = QString::fromUtf8(clear);
            m_ui->editPassword->setText(text);
            wipeText(text);
        } else {
            // The field stays empty in this case, and the flag keeps saveData() from taking that
            // for a password the user removed.
            m_unreadable = true;
        }
        wipeBytes(clear);
        wipeText(description);
    }

    // Set in both directions on each entry, since the user can go back and pick another type while
    // this page object lives on.
    const bool rsh = session.module() == QLatin1String(ProductConstants::RshTypeLower);
    m_ui->labelPassword->setEnabled(!rsh);
    m_ui->editPassword->setEnabled(!rsh);
    m_ui->editLogin->setFocus();
}

bool SessionCredentialsPage::saveData()
{
    Session &session = *m_session;
    QString text = m_ui->editPassword->text();
    QByteArray clear = text.toUtf8();
    wipeText(text);

    // Nothing typed over a password that could not be shown: keep it as it is.
    const bool keepStored = m_unreadable && !m_typed && clear.isEmpty();
    // Stays empty when the field is empty, so clearing a password that was shown removes it from
    // the settings. Typing a character over an unreadable one and deleting it again does the same,
    // because m_typed is then true and keepStored false.
    QString stored;
    if (!clear.isEmpty()) {
        QByteArray blob;
        QString why;
        const bool protectedOk
            = protectData(clear, descriptionOf(session.module()), &blob, false, &why);
        // Wiped before the result is looked at, so the clear bytes are gone on the failure path
        // too.
        wipeBytes(clear);
        if (!protectedOk) {
            TMessageBox::messageWithDetails(true, this, window()->windowTitle(),
                tr("Unable to encrypt password."), why, 3,
                QMessageBox::Ok | TMessageBox::DefaultFlag | TMessageBox::EscapeFlag);
            // Leaves before the session or the field is touched; next() and back() then stay on
            // this page and the user can try again.
            return false;
        }
        stored = QString::fromLatin1(blob.toBase64());
    }
    secureZeroMemoryPassword();

    const QString login = m_ui->editLogin->text();
    const bool withPassword
        = withSettings<RexecSessionSettings, RLoginSessionSettings, SshSessionSettings,
            TelnetSessionSettings, TesselSessionSettings>(session, [&](auto &settings) {
              settings.setLogin(login);
              if (!keepStored) {
                  settings.setPassword(stored);
                  // Always protected for the current user here.
                  settings.setPasswordIsShared(false);
              }
              return true;
          });
    // Changes a copy and puts it back whole, as withSettings() does for the types with a password.
    if (!withPassword && holds<RshSessionSettings>(session)) {
        RshSessionSettings settings = session.rshSettings();
        settings.setLogin(login);
        session.settings() = QVariant::fromValue(settings);
    }
    // With keepStored the unreadable password is still the stored one, so the flag has to stay set
    // for a later save.
    if (!keepStored)
        m_unreadable = false;
    m_typed = false;
    return true;
}

void SessionCredentialsPage::secureZeroMemoryPassword()
{
    // The field lets go of the text before the local copy is wiped. QString copies share one
    // buffer, and writing to one while the field still held it could detach the copy and leave the
    // original characters in place.
    QString text = m_ui->editPassword->text();
    m_ui->editPassword->clear();
    wipeText(text);
}

bool SessionCredentialsPage::isCancelEnabled()
{
    return true;
}

bool SessionCredentialsPage::isNextEnabled()
{
    return true;
}

bool SessionCredentialsPage::isBackEnabled()
{
    return true;
}

void SessionCredentialsPage::next()
{
    if (!saveData())
        return;
    // A TESSEL connection has no command to ask for and goes on to its installation page.
    const bool tessel = m_session->module() == QLatin1String(ProductConstants::TesselTypeLower);
    wizard()->setCurrentPage(tessel ? InstallationPage : CommandPage);
}

void SessionCredentialsPage::back()
{
    if (!saveData())
        return;
    wizard()->setCurrentPage(HostPage);
}

bool SessionCredentialsPage::validatePage()
{
    // Only the login is stored as typed. The password ends up as Base64, which is plain ASCII
    // whatever the user enters.
    return checkStorableTexts({ { m_ui->labelLogin, m_ui->editLogin->text() } });
}
