/*
 * Moves a command connection's settings between its session and the form. The shared fields go
 * through CommonFields, while target and start folder are handled here. Loading takes the session
 * from the node, validation gathers the labels of bad fields, and saving writes trimmed texts
 * back. User edits are passed on as dataChanged, whereas texts set by code stay silent.
 */
#include "commandeditwidget.h"

#include "ui_commandeditwidget.h"

#include "vellicor/model/commandsessionsettings.h"
#include "vellicor/model/sessionnode.h"

#include <QFileDialog>

CommandEditWidget::CommandEditWidget(QWidget *parent)
    : EditWidget(parent)
    , m_ui(std::make_unique<Ui::CommandEditWidgetClass>())
{
    m_ui->setupUi(this);
    // Must follow setupUi(), since the fields are looked up by object name among the form's
    // children.
    m_fields = CommonFields(this);
    m_ui->cboRun->addItems({ tr("Normal Window"), tr("Minimized"), tr("Maximized") });
    m_ui->lblRun->hide();
    m_ui->cboRun->hide();
    m_fields.connectEdits(this);
    using Text = void (EditWidget::*)(const QString &);
    // textEdited fires for typing only, not for setText(), so loading a session does not count as
    // a change.
    for (QLineEdit *edit : { m_ui->txtTarget, m_ui->txtStartIn })
        connect(edit, &QLineEdit::textEdited, this, Text(&EditWidget::dataChanged));
    clearData();
}

CommandEditWidget::~CommandEditWidget() = default;

QString CommandEditWidget::typeName() const
{
    return QStringLiteral("command");
}

void CommandEditWidget::setSession(
    QAbstractItemModel *model, RefPtr<SessionNode> node, const QModelIndex &index)
{
    if (takeSession(model, node, index)) {
        try {
            RefPtr<Session> session = node->session();
            const CommandSessionSettings settings = session->commandSettings();
            m_fields.load(*session, settings);
            m_ui->txtTarget->setText(settings.target());
            m_ui->txtStartIn->setText(settings.startIn());
        } catch (...) {
        }
    }
    // Done even when takeSession() returns false, so the editor opens on the first tab with the
    // name focused either way.
    m_ui->tabWidget->setCurrentWidget(m_ui->tabGeneral);
    // Return in a field saves; it must not open a file dialog.
    m_ui->btnTarget->setAutoDefault(false);
    m_ui->btnStartIn->setAutoDefault(false);
    m_ui->txtSessionName->setFocus();
}

bool CommandEditWidget::validateData()
{
    QList<QLabel *> invalid;
    requireText(invalid, m_ui->txtSessionName, m_ui->lblSessionName);
    requireText(invalid, m_ui->txtTarget, m_ui->lblTarget);
    m_fields.requireStorable(invalid, this);
    requireStorable(invalid, m_ui->txtTarget, m_ui->lblTarget);
    requireStorable(invalid, m_ui->txtStartIn, m_ui->lblStartIn);
    return checkRequiredFields(invalid);
}

void CommandEditWidget::clearData()
{
    m_fields.clear();
    m_ui->txtTarget->clear();
    m_ui->txtStartIn->clear();
    // m_fields.clear() has just unchecked the box; this sets the default of fresh settings
    // instead, so it has to come after.
    m_ui->chkShowStatus->setChecked(CommandSessionSettings().showStatus());
}

bool CommandEditWidget::saveData()
{
    // Without a session there is nothing to store, which counts as success.
    RefPtr<Session> session = sessionOf(node());
    if (!session)
        return true;
    // A copy: the changes reach the session only when it is put back as a QVariant below.
    CommandSessionSettings settings = session->commandSettings();
    m_fields.save(*session, settings);
    settings.setTarget(m_ui->txtTarget->text().trimmed());
    settings.setStartIn(m_ui->txtStartIn->text().trimmed());
    session->settings() = QVariant::fromValue(settings);
    return true;
}

void CommandEditWidget::browsed(QLineEdit *field, const QString &chosen, bool folder)
{
    if (chosen.isEmpty())
        return;
    const QString before = field->text();
    field->setText(
        folder ? EditorSupport::folderPath(chosen) : EditorSupport::commandLinePath(chosen));
    // setText() does not emit textEdited, so a chosen path is reported here, and only if it
    // differs from the old text.
    if (field->text() != before)
        emit dataChanged();
}

void CommandEditWidget::on_btnTarget_clicked()
{
    browsed(m_ui->txtTarget,
        QFileDialog::getOpenFileName(this, tr("Select Target"), m_ui->txtTarget->text()), false);
}

void CommandEditWidget::on_btnStartIn_clicked()
{
    browsed(m_ui->txtStartIn,
        QFileDialog::getExistingDirectory(this,
            tr("Select the starting directory for the target below:"), m_ui->txtStartIn->text()),
        true);
}
