/*
 * Edits an SSH connection, handling each field here and leaving the password pair to m_passwords.
 * setSession copies the settings into the widgets, validateData collects the labels of bad fields,
 * and saveData writes the form into a copy of the settings that replaces the stored one at the
 * end. Widgets whose signals also fire on changes made by code are filled quietly, so loading and
 * clearing do not count as edits.
 */
#include "ssheditwidget.h"

#include "ui_ssheditwidget.h"

#include "editorsupport.h"
#include "passwordfields.h"
#include "portvalidator.h"
#include "vellicor/model/session.h"
#include "vellicor/model/sessionnode.h"
#include "vellicor/model/sshsessionsettings.h"

#include <QSignalBlocker>

using namespace EditorSupport;

SshEditWidget::SshEditWidget(QWidget *parent)
    : EditWidget(parent)
    , m_ui(std::make_unique<Ui::SshEditWidgetClass>())
{
    m_ui->setupUi(this);
    m_passwords = new PasswordFields(m_ui->txtPassword, m_ui->txtConfirmPassword,
        m_ui->chkPasswordIsShared, QStringLiteral("SSH password"), this);

    // Both lists are filled before clearData() selects their first entry.
    fillNewInstance(m_ui->cboStartNewInstance);
    fillWindowMode(m_ui->cboWindowMode);
    // The line edit is the validator's parent and deletes it.
    m_ui->txtPort->setValidator(new PortValidator(1, 65535, m_ui->txtPort));

    using Text = void (EditWidget::*)(const QString &);
    using Int = void (EditWidget::*)(int);
    using Bool = void (EditWidget::*)(bool);
    // textEdited fires for the user's typing but not for setText, so these fields can be filled
    // without signal blocking.
    for (QLineEdit *edit : { m_ui->txtSessionName, m_ui->txtHost, m_ui->txtPort, m_ui->txtLogin,
             m_ui->txtPassword, m_ui->txtConfirmPassword, m_ui->editAuthKey })
        connect(edit, &QLineEdit::textEdited, this, Text(&EditWidget::dataChanged));
    // textChanged also fires when code sets the text, which is why the command is filled through
    // setPlainTextQuietly.
    connect(m_ui->txtCommand, &QPlainTextEdit::textChanged, this,
        qOverload<>(&EditWidget::dataChanged));
    for (QComboBox *combo : { m_ui->cboStartNewInstance, m_ui->cboWindowMode })
        connect(combo, &QComboBox::activated, this, Int(&EditWidget::dataChanged));
    // valueChanged fires on setValue as well; setKeepAlive blocks it for values set by code.
    connect(m_ui->spinKeepAlive, &QSpinBox::valueChanged, this, Int(&EditWidget::dataChanged));
    for (QCheckBox *box : { m_ui->chkPasswordIsShared, m_ui->chkShowStatus, m_ui->chkUseCompression,
             m_ui->chkSendXAuth, m_ui->chkDisableX11Forwarding, m_ui->chkAllowAgentForwarding,
             m_ui->chkDelegateGSSCredentials, m_ui->chkFIPSMode })
        connect(box, &QCheckBox::clicked, this, Bool(&EditWidget::dataChanged));
    clearData();
}

SshEditWidget::~SshEditWidget() = default;

QString SshEditWidget::typeName() const
{
    return QStringLiteral("SSH");
}

void SshEditWidget::setKeepAlive(int minutes)
{
    // Signals come back when the blocker leaves scope, so later changes by the user are reported
    // again.
    const QSignalBlocker blocker(m_ui->spinKeepAlive);
    m_ui->spinKeepAlive->setValue(minutes);
}

void SshEditWidget::setSession(
    QAbstractItemModel *model, RefPtr<SessionNode> node, const QModelIndex &index)
{
    if (!takeSession(model, node, index))
        return;
    try {
        RefPtr<Session> session = node->session();
        const SshSessionSettings settings = session->sshSettings();
        m_ui->txtSessionName->setText(session->name());
        m_ui->txtHost->setText(settings.host());
        // A stored port of 0 shows as "0", which the validator holds to be Intermediate, so
        // validateData flags it until the user enters a real port.
        m_ui->txtPort->setText(QString::number(settings.port()));
        m_ui->txtLogin->setText(settings.login());
        setPlainTextQuietly(m_ui->txtCommand, settings.command());
        m_passwords->load(settings.password(), settings.passwordIsShared());
        selectByData(m_ui->cboStartNewInstance, session->newInstance());
        selectByData(m_ui->cboWindowMode, session->windowMode());
        m_ui->chkSendXAuth->setChecked(settings.sendXAuth());
        m_ui->chkUseCompression->setChecked(settings.useCompression());
        m_ui->chkShowStatus->setChecked(settings.showStatus());
        setKeepAlive(settings.pingInterval());
        m_ui->chkDisableX11Forwarding->setChecked(settings.disableX11Forwarding());
        // The box says allow while the setting says disable, so the value is inverted: a stored
        // true shows as unchecked. clearData and saveData invert it too, and the three must stay
        // in step.
        m_ui->chkAllowAgentForwarding->setChecked(!settings.disableAgentForwarding());
        m_ui->chkDelegateGSSCredentials->setChecked(settings.delegateGSSCredentials());
        m_ui->chkFIPSMode->setChecked(settings.fipsMode());
        m_ui->editAuthKey->setText(settings.authKeyFilename());
    } catch (...) {
    }
    m_ui->tabWidget->setCurrentWidget(m_ui->tabGeneral);
    m_ui->txtSessionName->setFocus();
}

bool SshEditWidget::validateData()
{
    // The checks add labels to one list before anything is reported, so a single pass covers
    // several bad fields.
    QList<QLabel *> invalid;
    if (m_ui->txtSessionName->text().isEmpty())
        invalid << m_ui->lblSessionName;
    // Port 0 or an unfinished number is no port to connect to.
    if (!m_ui->txtPort->hasAcceptableInput())
        invalid << m_ui->lblPort;
    if (m_ui->txtCommand->toPlainText().isEmpty())
        invalid << m_ui->lblCommand;
    checkStorableText(invalid, m_ui->lblSessionName, m_ui->txtSessionName->text());
    checkStorableText(invalid, m_ui->lblHostName, m_ui->txtHost->text());
    checkStorableText(invalid, m_ui->lblLogin, m_ui->txtLogin->text());
    checkStorableText(invalid, m_ui->lblCommand, m_ui->txtCommand->toPlainText());
    checkStorableText(invalid, m_ui->lblAuthKey, m_ui->editAuthKey->text());
    if (!checkRequiredFields(invalid))
        return false;
    // Reached when the other fields have passed, so the password is judged last.
    return m_passwords->check();
}

// Also used by the constructor and when the dialog is rejected or has saved, so it must work with
// or without a session.
void SshEditWidget::clearData()
{
    m_passwords->clear();
    m_ui->txtSessionName->clear();
    m_ui->txtHost->clear();
    m_ui->txtPort->clear();
    m_ui->txtLogin->clear();
    setPlainTextQuietly(m_ui->txtCommand, QString());
    m_ui->cboStartNewInstance->setCurrentIndex(0);
    m_ui->cboWindowMode->setCurrentIndex(0);
    // A default-constructed settings object supplies these values, which keeps the form in step
    // with the model's defaults. The port is left empty instead, so a cleared form does not pass
    // validateData.
    const SshSessionSettings defaults;
    m_ui->chkSendXAuth->setChecked(defaults.sendXAuth());
    m_ui->chkUseCompression->setChecked(defaults.useCompression());
    m_ui->chkShowStatus->setChecked(defaults.showStatus());
    m_ui->chkDisableX11Forwarding->setChecked(defaults.disableX11Forwarding());
    m_ui->chkAllowAgentForwarding->setChecked(!defaults.disableAgentForwarding());
    m_ui->chkDelegateGSSCredentials->setChecked(defaults.delegateGSSCredentials());
    m_ui->chkFIPSMode->setChecked(defaults.fipsMode());
    setKeepAlive(defaults.pingInterval());
    m_ui->editAuthKey->clear();
}

bool SshEditWidget::saveData()
{
    RefPtr<Session> session = sessionOf(node());
    if (!session)
        return true;
    // The password first: when it cannot be protected nothing is changed.
    QString password;
    // store() fills local variables here, and they reach the settings further down, after the
    // point where saving can be refused.
    bool shared = false;
    if (!m_passwords->store(&password, &shared))
        return false;

    // A copy of the stored settings, so values without a widget are kept. The name, new instance
    // and window mode belong to the session and are written to it directly.
    SshSessionSettings settings = session->sshSettings();
    session->name() = m_ui->txtSessionName->text().trimmed();
    settings.setHost(m_ui->txtHost->text().trimmed());
    // Relies on validateData having passed: toInt gives 0 for text that is no number.
    settings.setPort(m_ui->txtPort->text().trimmed().toInt());
    settings.setLogin(m_ui->txtLogin->text().trimmed());
    settings.setCommand(m_ui->txtCommand->toPlainText().trimmed());
    settings.setShowStatus(m_ui->chkShowStatus->isChecked());
    settings.setUseCompression(m_ui->chkUseCompression->isChecked());
    settings.setPingInterval(m_ui->spinKeepAlive->value());
    // Stored exactly as entered, without the trimming that the text fields above get.
    settings.setAuthKeyFilename(m_ui->editAuthKey->text());
    settings.setSendXAuth(m_ui->chkSendXAuth->isChecked());
    settings.setDisableX11Forwarding(m_ui->chkDisableX11Forwarding->isChecked());
    settings.setDisableAgentForwarding(!m_ui->chkAllowAgentForwarding->isChecked());
    settings.setDelegateGSSCredentials(m_ui->chkDelegateGSSCredentials->isChecked());
    settings.setFIPSMode(m_ui->chkFIPSMode->isChecked());
    settings.setPasswordIsShared(shared);
    settings.setPassword(password);
    // The cast needs each entry's data to be a value of the enum, as fillNewInstance and
    // fillWindowMode set up the lists.
    session->newInstance() = Session::NewInstance(currentData(m_ui->cboStartNewInstance));
    session->windowMode() = Session::WindowMode(currentData(m_ui->cboWindowMode));
    // The settings travel as one QVariant, so changes made to the copy would be lost without this
    // assignment.
    session->settings() = QVariant::fromValue(settings);
    return true;
}

void SshEditWidget::on_btnAuthKey_clicked()
{
    // Text set by code emits no textEdited, so a chosen key file has to be reported here.
    // m_lastKeyFile is handed in on each call and lives as long as the editor.
    if (chooseKeyFile(this, m_ui->editAuthKey, m_lastKeyFile))
        emit dataChanged();
}
