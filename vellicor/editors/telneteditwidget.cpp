/*
 * Loads, checks and saves a telnet connection. The shared fields, the password and the token table
 * each have a helper, while the port is handled here with its own validator, signal and
 * conversion. saveData gathers the helpers' values and the port in a copy of the settings, then
 * stores that copy; it expects validateData to have passed first.
 */
#include "telneteditwidget.h"

#include "ui_telneteditwidget.h"

#include "passwordfields.h"
#include "portvalidator.h"
#include "tokenresponsetable.h"

#include "vellicor/model/sessionnode.h"
#include "vellicor/model/telnetsessionsettings.h"

TelnetEditWidget::TelnetEditWidget(QWidget *parent)
    : EditWidget(parent)
    , m_ui(std::make_unique<Ui::TelnetEditWidgetClass>())
{
    m_ui->setupUi(this);
    m_fields = CommonFields(this);
    m_passwords = new PasswordFields(m_ui->txtPassword, m_ui->txtConfirmPassword,
        m_ui->chkPasswordIsShared, QStringLiteral("telnet password"), this);
    m_tokens = new TokenResponseTable(this, this);
    // The same port rule as the other editors: a port of 0 is never saved silently.
    m_ui->txtPort->setValidator(new PortValidator(1, 65535, m_ui->txtPort));
    m_fields.connectEdits(this);
    m_passwords->connectEdits(this);
    // The port is connected here, apart from the helpers' connectEdits; setText in setSession does
    // not fire textEdited.
    connect(m_ui->txtPort, &QLineEdit::textEdited, this,
        qOverload<const QString &>(&EditWidget::dataChanged));
    clearData();
}

TelnetEditWidget::~TelnetEditWidget() = default;

QString TelnetEditWidget::typeName() const
{
    return QStringLiteral("telnet");
}

void TelnetEditWidget::setSession(
    QAbstractItemModel *model, RefPtr<SessionNode> node, const QModelIndex &index)
{
    if (!takeSession(model, node, index))
        return;
    try {
        RefPtr<Session> session = node->session();
        const TelnetSessionSettings settings = session->telnetSettings();
        m_fields.load(*session, settings);
        // Loaded as plain digits, since the validator refuses signs, blanks and group separators.
        m_ui->txtPort->setText(QString::number(settings.port()));
        m_tokens->load(settings);
        m_passwords->load(settings.password(), settings.passwordIsShared());
    } catch (...) {
    }
    m_ui->tabWidget->setCurrentWidget(m_ui->tabGeneral);
    m_ui->txtSessionName->setFocus();
}

bool TelnetEditWidget::validateData()
{
    QList<QLabel *> invalid;
    requireText(invalid, m_ui->txtSessionName, m_ui->lblSessionName);
    requireText(invalid, m_ui->txtHost, m_ui->lblHost);
    // An empty field or "0" is Intermediate, not Acceptable, so both flag the port label.
    if (!m_ui->txtPort->hasAcceptableInput())
        invalid << m_ui->lblPort;
    requireText(invalid, m_ui->txtCommand, m_ui->lblCommand);
    m_fields.requireStorable(invalid, this);
    m_tokens->requireStorable(invalid);
    return checkRequiredFields(invalid) && m_passwords->check();
}

void TelnetEditWidget::clearData()
{
    m_passwords->clear();
    m_fields.clear();
    // Left empty rather than given a default, so a port must be loaded or typed before the form
    // validates.
    m_ui->txtPort->clear();
    m_tokens->clear();
}

bool TelnetEditWidget::saveData()
{
    RefPtr<Session> session = sessionOf(node());
    if (!session)
        return true;
    TelnetSessionSettings settings = session->telnetSettings();
    // Comes before m_fields.save, which is given the session itself: a password that cannot be
    // stored leaves the session untouched.
    if (!m_passwords->storeInto(settings))
        return false;
    m_fields.save(*session, settings);
    // toUShort gives 0 for text outside 0 to 65535; the validator's range of 1 to 65535 fits the
    // type, so "65535" converts whole.
    settings.setPort(m_ui->txtPort->text().trimmed().toUShort());
    m_tokens->save(settings);
    session->settings() = QVariant::fromValue(settings);
    return true;
}
