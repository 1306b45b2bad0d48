/*
 * Moves the settings of one XDMCP connection between the session and the form. The text of
 * editHosts is the only working copy of the host list: the mode switch, the list dialogs,
 * validation and saving all parse it anew. saveData stores the list without measuring it, so
 * validateData has to pass first. Changes by the user are reported through dataChanged, while
 * loading and clearing use setters that do not trigger those connections.
 */
#include "xdmcpeditwidget.h"

#include "ui_xdmcpeditwidget.h"

#include "xdmcphosts.h"

#include "vellicor/model/sessionnode.h"
#include "vellicor/model/xdmcpsessionsettings.h"
#include "vellicor/shell/listeditor.h"
#include "vellicor/shell/monitors.h"

using namespace EditorSupport;

XdmcpEditWidget::XdmcpEditWidget(QWidget *parent)
    : EditWidget(parent)
    , m_ui(std::make_unique<Ui::XdmcpEditWidgetClass>())
{
    m_ui->setupUi(this);
    m_fields = CommonFields(this);
    m_ui->cboXdmcpMode->addItem(tr("Query"), int(XdmcpHosts::Query));
    m_ui->cboXdmcpMode->addItem(tr("Broadcast"), int(XdmcpHosts::Broadcast));
    m_ui->cboXdmcpMode->addItem(tr("Indirect"), int(XdmcpHosts::Indirect));

    const int monitors = countMonitors();
    // The item data is what gets stored: -1 for the configured monitor, 0 for all, otherwise the
    // monitor number. Rows differ from it, as "All" is offered only with several monitors: with
    // one the data are -1, 1, with two -1, 0, 1, 2.
    m_ui->cboMonitor->addItem(tr("Use Configured"), -1);
    if (monitors > 1)
        m_ui->cboMonitor->addItem(tr("All"), 0);
    for (int monitor = 1; monitor <= monitors; ++monitor)
        m_ui->cboMonitor->addItem(QString::number(monitor), monitor);

    m_fields.connectEdits(this);
    // textEdited, like activated and clicked below, fires for user input only, so filling the form
    // from code does not mark it as changed.
    connect(m_ui->editHosts, &QLineEdit::textEdited, this,
        qOverload<const QString &>(&EditWidget::dataChanged));
    for (QComboBox *combo : { m_ui->cboXdmcpMode, m_ui->cboMonitor })
        connect(combo, &QComboBox::activated, this, qOverload<int>(&EditWidget::dataChanged));
    connect(
        m_ui->chkHideOnStart, &QCheckBox::clicked, this, qOverload<bool>(&EditWidget::dataChanged));
    clearData();
}

XdmcpEditWidget::~XdmcpEditWidget() = default;

QString XdmcpEditWidget::typeName() const
{
    return QStringLiteral("XDMCP");
}

int XdmcpEditWidget::mode() const
{
    return currentData(m_ui->cboXdmcpMode);
}

void XdmcpEditWidget::showHosts(const QStringList &hosts)
{
    m_ui->editHosts->setText(hosts.join(QLatin1Char(';')));
}

void XdmcpEditWidget::on_cboXdmcpMode_currentIndexChanged(int)
{
    // Indirect uses a single host, so there is no list to edit. The slot also runs when code
    // changes the mode.
    m_ui->btnHosts->setEnabled(mode() != XdmcpHosts::Indirect);
    showHosts(XdmcpHosts::cut(XdmcpHosts::parse(m_ui->editHosts->text()), mode()));
}

void XdmcpEditWidget::on_btnHosts_clicked()
{
    // Not modal: the editor stays usable, and several lists may be open at once.
    auto *editor
        = new ListEditor(mode() == XdmcpHosts::Broadcast ? XdmcpHosts::BroadcastLimit : -1, this);
    connect(editor, &QDialog::finished, this, &XdmcpEditWidget::listEditorFinished);
    // The dialog gets the hosts as they are now; later typing in the field does not reach it, and
    // accepting it replaces that text.
    editor->setItems(XdmcpHosts::parse(m_ui->editHosts->text()));
    editor->show();
}

void XdmcpEditWidget::listEditorFinished(int result)
{
    // The sender tells which of the open dialogs has finished.
    auto *editor = qobject_cast<ListEditor *>(sender());
    if (!editor)
        return;
    // Deleted later because the dialog is still emitting its signal.
    editor->deleteLater();
    if (result != QDialog::Accepted)
        return;
    // Cut for the mode of this moment, which may have changed since the dialog opened: twelve
    // hosts listed under Query become ten if Broadcast is chosen by now.
    showHosts(XdmcpHosts::cut(XdmcpHosts::clean(editor->items()), mode()));
    // showHosts sets the text from code, which emits no textEdited, so the change is reported
    // here.
    emit dataChanged();
}

void XdmcpEditWidget::setSession(
    QAbstractItemModel *model, RefPtr<SessionNode> node, const QModelIndex &index)
{
    if (!takeSession(model, node, index))
        return;
    try {
        RefPtr<Session> session = node->session();
        const XdmcpSessionSettings settings = session->xdmcpSettings();
        m_fields.load(*session, settings);
        m_ui->chkHideOnStart->setChecked(session->hideOnStart());
        // The mode must come before the hosts, because its change slot cuts whatever the field
        // holds: eleven stored hosts already shown would shrink to ten under Broadcast.
        selectByData(m_ui->cboXdmcpMode, settings.mode());
        // All stored hosts, also more than the mode uses: a save then says so
        // rather than dropping them unseen.
        showHosts(XdmcpHosts::clean(settings.hosts()));
        // findData gives -1 for a monitor that is not in the list, such as 3 on a host with two;
        // row 0, "Use Configured", is then selected.
        const int monitor = m_ui->cboMonitor->findData(settings.monitor());
        m_ui->cboMonitor->setCurrentIndex(qMax(0, monitor));
    } catch (...) {
    }
    m_ui->txtSessionName->setFocus();
}

bool XdmcpEditWidget::validateData()
{
    QList<QLabel *> invalid;
    requireText(invalid, m_ui->txtSessionName, m_ui->lblSessionName);
    if (m_ui->cboXdmcpMode->currentIndex() < 0)
        invalid << m_ui->lblXdmcpMode;
    const QStringList hosts = XdmcpHosts::parse(m_ui->editHosts->text());
    const bool needsHost = mode() != XdmcpHosts::Broadcast;
    // Query and Indirect need at least one host, Broadcast may have none. Two hosts under Indirect
    // or eleven under Broadcast are too many.
    if ((needsHost && hosts.isEmpty()) || !XdmcpHosts::fits(hosts, mode()))
        invalid << m_ui->lblHostName;
    m_fields.requireStorable(invalid, this);
    requireStorable(invalid, m_ui->editHosts, m_ui->lblHostName);
    return checkRequiredFields(invalid);
}

void XdmcpEditWidget::clearData()
{
    m_fields.clear();
    m_ui->editHosts->clear();
    m_ui->chkHideOnStart->setChecked(false);
    selectByData(m_ui->cboXdmcpMode, XdmcpSessionSettings().mode());
    m_ui->cboMonitor->setCurrentIndex(-1);
}

bool XdmcpEditWidget::saveData()
{
    RefPtr<Session> session = sessionOf(node());
    // No session means nothing to save, which counts as success.
    if (!session)
        return true;
    // Starting from the stored settings keeps the values that this form does not show.
    XdmcpSessionSettings settings = session->xdmcpSettings();
    m_fields.save(*session, settings);
    session->hideOnStart() = m_ui->chkHideOnStart->isChecked();
    settings.setHosts(XdmcpHosts::parse(m_ui->editHosts->text()));
    settings.setMode(mode());
    settings.setMonitor(currentData(m_ui->cboMonitor));
    session->settings() = QVariant::fromValue(settings);
    return true;
}
