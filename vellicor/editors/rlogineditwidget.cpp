/*
 * Carries an rlogin connection from its settings to the form and back through three helpers:
 * m_fields for the shared fields, m_passwords for the password and m_tokens for the token and
 * response table. Loading, checking, clearing and saving each visit all three. A save stops at the
 * password before the session is touched, and the settings are assigned back at the end.
 */
#include "rlogineditwidget.h"

#include "ui_rlogineditwidget.h"

#include "passwordfields.h"
#include "tokenresponsetable.h"

#include "vellicor/model/rloginsessionsettings.h"
#include "vellicor/model/sessionnode.h"

RLoginEditWidget::RLoginEditWidget(QWidget *parent)
    : EditWidget(parent)
    , m_ui(std::make_unique<Ui::RLoginEditWidgetClass>())
{
    m_ui->setupUi(this);
    m_fields = CommonFields(this);
    m_passwords = new PasswordFields(m_ui->txtPassword, m_ui->txtConfirmPassword,
        m_ui->chkPasswordIsShared, QStringLiteral("rlogin password"), this);
    m_tokens = new TokenResponseTable(this, this);
    m_fields.connectEdits(this);
    m_passwords->connectEdits(this);
    // Runs last because it uses m_fields, m_passwords and m_tokens, which must be set up by then.
    clearData();
}

RLoginEditWidget::~RLoginEditWidget() = default;

QString RLoginEditWidget::typeName() const
{
    return QStringLiteral("rlogin");
}

void RLoginEditWidget::setSession(
    QAbstractItemModel *model, RefPtr<SessionNode> node, const QModelIndex &index)
{
    if (!takeSession(model, node, index))
        return;
    try {
        RefPtr<Session> session = node->session();
        const RLoginSessionSettings settings = session->rloginSettings();
        m_fields.load(*session, settings);
        m_tokens->load(settings);
        m_passwords->load(settings.password(), settings.passwordIsShared());
    } catch (...) {
    }
    // Reached after an exception in the load too, with the fields that were filled before it.
    m_ui->tabWidget->setCurrentWidget(m_ui->tabGeneral);
    m_ui->txtSessionName->setFocus();
}

bool RLoginEditWidget::validateData()
{
    QList<QLabel *> invalid;
    requireText(invalid, m_ui->txtSessionName, m_ui->lblSessionName);
    requireText(invalid, m_ui->txtHost, m_ui->lblHost);
    requireText(invalid, m_ui->txtCommand, m_ui->lblCommand);
    m_fields.requireStorable(invalid, this);
    m_tokens->requireStorable(invalid);
    return checkRequiredFields(invalid) && m_passwords->check();
}

void RLoginEditWidget::clearData()
{
    m_passwords->clear();
    m_fields.clear();
    m_tokens->clear();
}

bool RLoginEditWidget::saveData()
{
    RefPtr<Session> session = sessionOf(node());
    // Without a session there is nothing to write, and that counts as success.
    if (!session)
        return true;
    RLoginSessionSettings settings = session->rloginSettings();
    if (!m_passwords->storeInto(settings))
        return false;
    m_fields.save(*session, settings);
    m_tokens->save(settings);
    // Until this assignment the new settings exist in the local copy alone.
    session->settings() = QVariant::fromValue(settings);
    return true;
}
