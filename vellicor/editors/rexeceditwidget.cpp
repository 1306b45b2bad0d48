/*
 * Moves an rexec connection between its stored settings and the form. setSession fills the
 * widgets, validateData gates a save, and saveData edits a copy of the settings and assigns it
 * back whole. Shared fields go through m_fields and the password through m_passwords, both set up
 * in the constructor, while chkSendXAuth is read and written here directly.
 */
#include "rexeceditwidget.h"

#include "ui_rexeceditwidget.h"

#include "passwordfields.h"

#include "vellicor/model/rexecsessionsettings.h"
#include "vellicor/model/sessionnode.h"

RexecEditWidget::RexecEditWidget(QWidget *parent)
    : EditWidget(parent)
    , m_ui(std::make_unique<Ui::RexecEditWidgetClass>())
{
    // Creates the widgets that the lines below pass on and connect, so it must come first.
    m_ui->setupUi(this);
    m_fields = CommonFields(this);
    m_passwords = new PasswordFields(m_ui->txtPassword, m_ui->txtConfirmPassword,
        m_ui->chkPasswordIsShared, QStringLiteral("rexec password"), this);
    m_fields.connectEdits(this);
    m_passwords->connectEdits(this);
    // clicked comes from the user's click, not from setChecked, so loading and clearing report no
    // change through this connection.
    connect(
        m_ui->chkSendXAuth, &QCheckBox::clicked, this, qOverload<bool>(&EditWidget::dataChanged));
    clearData();
}

RexecEditWidget::~RexecEditWidget() = default;

QString RexecEditWidget::typeName() const
{
    return QStringLiteral("rexec");
}

void RexecEditWidget::setSession(
    QAbstractItemModel *model, RefPtr<SessionNode> node, const QModelIndex &index)
{
    if (!takeSession(model, node, index))
        return;
    try {
        RefPtr<Session> session = node->session();
        const RexecSessionSettings settings = session->rexecSettings();
        m_fields.load(*session, settings);
        m_ui->chkSendXAuth->setChecked(settings.sendXAuth());
        m_passwords->load(settings.password(), settings.passwordIsShared());
    } catch (...) {
    }
    m_ui->tabWidget->setCurrentWidget(m_ui->tabGeneral);
    m_ui->txtSessionName->setFocus();
}

bool RexecEditWidget::validateData()
{
    QList<QLabel *> invalid;
    requireText(invalid, m_ui->txtSessionName, m_ui->lblSessionName);
    requireText(invalid, m_ui->txtHost, m_ui->lblHostName);
    requireText(invalid, m_ui->txtCommand, m_ui->lblCommand);
    m_fields.requireStorable(invalid, this);
    // The password check comes last and is skipped when checkRequiredFields returns false.
    return checkRequiredFields(invalid) && m_passwords->check();
}

void RexecEditWidget::clearData()
{
    m_passwords->clear();
    m_fields.clear();
    const RexecSessionSettings defaults;
    m_ui->chkShowStatus->setChecked(defaults.showStatus());
    m_ui->chkSendXAuth->setChecked(defaults.sendXAuth());
}

bool RexecEditWidget::saveData()
{
    RefPtr<Session> session = sessionOf(node());
    if (!session)
        return true;
    RexecSessionSettings settings = session->rexecSettings();
    // settings is a local copy, so a failure here leaves the session as it was.
    if (!m_passwords->storeInto(settings))
        return false;
    m_fields.save(*session, settings);
    settings.setSendXAuth(m_ui->chkSendXAuth->isChecked());
    session->settings() = QVariant::fromValue(settings);
    return true;
}
