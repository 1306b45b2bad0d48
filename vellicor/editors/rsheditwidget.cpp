/*
 * Shows an rsh connection's settings in a form and writes the edited form back. m_fields handles
 * the shared fields and chkSendXAuth is handled here; with no password to protect, saveData has no
 * step that can refuse the save. The constructor ends by clearing the form, so it shows defaults
 * until setSession fills it.
 */
#include "rsheditwidget.h"

#include "ui_rsheditwidget.h"

#include "vellicor/model/rshsessionsettings.h"
#include "vellicor/model/sessionnode.h"

RshEditWidget::RshEditWidget(QWidget *parent)
    : EditWidget(parent)
    , m_ui(std::make_unique<Ui::RshEditWidgetClass>())
{
    m_ui->setupUi(this);
    m_fields = CommonFields(this);
    m_fields.connectEdits(this);
    connect(
        m_ui->chkSendXAuth, &QCheckBox::clicked, this, qOverload<bool>(&EditWidget::dataChanged));
    clearData();
}

RshEditWidget::~RshEditWidget() = default;

QString RshEditWidget::typeName() const
{
    return QStringLiteral("rsh");
}

void RshEditWidget::setSession(
    QAbstractItemModel *model, RefPtr<SessionNode> node, const QModelIndex &index)
{
    if (!takeSession(model, node, index))
        return;
    try {
        RefPtr<Session> session = node->session();
        const RshSessionSettings settings = session->rshSettings();
        m_fields.load(*session, settings);
        m_ui->chkSendXAuth->setChecked(settings.sendXAuth());
    } catch (...) {
    }
    m_ui->tabWidget->setCurrentWidget(m_ui->tabGeneral);
    m_ui->txtSessionName->setFocus();
}

bool RshEditWidget::validateData()
{
    QList<QLabel *> invalid;
    requireText(invalid, m_ui->txtSessionName, m_ui->lblSessionName);
    requireText(invalid, m_ui->txtHost, m_ui->lblHostName);
    requireText(invalid, m_ui->txtCommand, m_ui->lblCommand);
    // Adds to the same list as the checks above, so one call to checkRequiredFields covers them
    // all.
    m_fields.requireStorable(invalid, this);
    return checkRequiredFields(invalid);
}

void RshEditWidget::clearData()
{
    m_fields.clear();
    // A fresh settings object supplies the defaults, applied after m_fields.clear() so that they
    // have the last word on both boxes.
    const RshSessionSettings defaults;
    m_ui->chkShowStatus->setChecked(defaults.showStatus());
    m_ui->chkSendXAuth->setChecked(defaults.sendXAuth());
}

bool RshEditWidget::saveData()
{
    RefPtr<Session> session = sessionOf(node());
    if (!session)
        return true;
    // Starting from the stored settings keeps values that have no widget in the form.
    RshSessionSettings settings = session->rshSettings();
    m_fields.save(*session, settings);
    settings.setSendXAuth(m_ui->chkSendXAuth->isChecked());
    session->settings() = QVariant::fromValue(settings);
    return true;
}
