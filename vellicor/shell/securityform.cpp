/*
 * Shows a SecurityValues record in the tab's widgets and writes it back on request. setData fills
 * the widgets, isFormChanged compares them with the record, and saveState copies them over it and
 * emits stateSaved. Until then edits live in the widgets and in m_model, the string list behind
 * the host list, whose change signals go through modelChanged to a fresh comparison. The record is
 * written in saveState alone, which lets setData throw edits away.
 */
#include "securityform.h"

#include "ui_securityform.h"

#include "common/applicationpaths.h"
#include "common/productconstants.h"
#include "platform/helpopener.h"
#include "vellicor/store/hostnamedialog.h"
#include "vellicor/store/securityvalues.h"

#include <QFileDialog>
#include <QStringListModel>

SecurityForm::SecurityForm(SecurityValues *values, QWidget *parent)
    : SettingsTab(parent)
    , m_ui(std::make_unique<Ui::SecurityFormClass>())
    , m_values(values)
{
    // Also connects the on_<widget>_<signal> slots by name: renaming one of them, or its widget,
    // drops the connection without a compile error.
    m_ui->setupUi(this);
    m_ui->browserNoHosts->setPlainText(tr("No hosts allowed"));
    m_model = new QStringListModel(this);
    m_ui->lstAllowedHosts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_ui->lstAllowedHosts->setModel(m_model);
    // setModel gives the view its selection model, so this connection has to come after it; made
    // earlier, it would not follow the list's current row.
    connect(m_ui->lstAllowedHosts->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &SecurityForm::setButtonStates);
    connect(m_model, &QAbstractItemModel::modelReset, this, &SecurityForm::modelChanged);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &SecurityForm::modelChanged);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &SecurityForm::modelChanged);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &SecurityForm::modelChanged);
    connect(m_ui->txtXauthFile, &QLineEdit::textChanged, this,
            &SecurityForm::checkFormChangedHelper);
    // setChecked does not emit clicked, so setData can set these buttons without starting a
    // comparison on a half-loaded form.
    for (QAbstractButton *button : std::initializer_list<QAbstractButton *>{
             m_ui->rbHostAllowAll, m_ui->rbHostAllowList, m_ui->cbPromptForOther})
        connect(button, &QAbstractButton::clicked, this, &SecurityForm::checkFormChanged);
}

SecurityForm::~SecurityForm() = default;

HostNameDialog *SecurityForm::hostNameDialog()
{
    if (!m_hostDialog) {
        m_hostDialog = new HostNameDialog(this);
        connect(m_hostDialog, &HostNameDialog::helpClicked, this, &SecurityForm::openHelp);
    }
    return m_hostDialog;
}

QString SecurityForm::hostHelpTopic()
{
    return applicationFilePath(QStringLiteral("%1_en.chm::/Product/Config/Security/About_Security.htm"))
        .arg(QLatin1String(ProductConstants::ProductCode));
}

void SecurityForm::setData()
{
    const SecurityValues &v = *m_values;
    m_ui->txtXauthFile->setText(v.XAuthorityPath);
    if (v.AllowAllHosts) {
        m_ui->rbHostAllowAll->setChecked(true);
        // If the list button was not checked before, it sends no toggled signal, so
        // on_rbHostAllowList_toggled cannot be relied on to disable the group.
        m_ui->grpAllowByHostAddresses->setEnabled(false);
    } else {
        m_ui->rbHostAllowList->setChecked(true);
    }
    m_model->setStringList(v.AllowedHosts);
    m_ui->cbPromptForOther->setChecked(v.AllowByPrompt);
    // Last, because setting the text and the list above emits formChanged from comparisons made
    // while some widgets still hold old values.
    emit formChanged(false);
}

bool SecurityForm::saveState()
{
    if (!checkStorableTexts({ { m_ui->labelXauthFile->text(), { m_ui->txtXauthFile->text() } },
            { m_ui->grpAllowByHostAddresses->title(), m_model->stringList() } }))
        return false;
    SecurityValues &v = *m_values;
    v.XAuthorityPath = m_ui->txtXauthFile->text();
    v.AllowAllHosts = m_ui->rbHostAllowAll->isChecked();
    v.AllowedHosts = m_model->stringList();
    v.AllowByPrompt = m_ui->cbPromptForOther->isChecked();
    // Comes after the last assignment, so that whoever handles the signal finds the complete
    // record. The true returned below means that the input was taken, not that a file was written.
    emit stateSaved();
    return true;
}

bool SecurityForm::isFormChanged() const
{
    const SecurityValues &v = *m_values;
    // The order of the hosts counts: "a, b" against a stored "b, a" is a change.
    return m_ui->txtXauthFile->text() != v.XAuthorityPath
        || m_ui->rbHostAllowAll->isChecked() != v.AllowAllHosts
        || m_ui->cbPromptForOther->isChecked() != v.AllowByPrompt
        || m_model->stringList() != v.AllowedHosts;
}

void SecurityForm::modelChanged()
{
    m_ui->stackAllowedHosts->setCurrentIndex(m_model->rowCount() > 0 ? 1 : 0);
    checkFormChanged();
}

void SecurityForm::setButtonStates()
{
    const bool current = m_ui->lstAllowedHosts->currentIndex().isValid();
    m_ui->btnHostEdit->setEnabled(current);
    m_ui->btnHostRemove->setEnabled(current);
}

void SecurityForm::on_rbHostAllowList_toggled(bool on)
{
    m_ui->grpAllowByHostAddresses->setEnabled(on);
    // Clearing also drops the current index, and that change runs setButtonStates, which disables
    // Edit and Remove.
    if (!on && m_ui->lstAllowedHosts->currentIndex().isValid())
        m_ui->lstAllowedHosts->selectionModel()->clear();
}

void SecurityForm::on_btnXauthBrowse_clicked()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Choose a file"));
    if (!path.isEmpty())
        m_ui->txtXauthFile->setText(path);
    checkFormChanged();
}

void SecurityForm::on_btnHostAdd_clicked()
{
    HostNameDialog *dialog = hostNameDialog();
    dialog->setHostName(QString());
    if (dialog->exec() != QDialog::Accepted)
        return;
    // The new row is empty until setData fills it, and it goes on top: adding "b" to "a" gives "b,
    // a". Making it current then enables Edit and Remove.
    m_model->insertRows(0, 1);
    const QModelIndex first = m_model->index(0);
    m_model->setData(first, dialog->hostName());
    m_ui->lstAllowedHosts->setCurrentIndex(first);
    checkFormChanged();
}

void SecurityForm::on_btnHostEdit_clicked()
{
    const QModelIndex current = m_ui->lstAllowedHosts->currentIndex();
    if (!current.isValid())
        return;
    HostNameDialog *dialog = hostNameDialog();
    dialog->setHostName(current.data().toString());
    if (dialog->exec() != QDialog::Accepted)
        return;
    m_model->setData(current, dialog->hostName());
    checkFormChanged();
}

void SecurityForm::on_btnHostRemove_clicked()
{
    const QModelIndex current = m_ui->lstAllowedHosts->currentIndex();
    if (!current.isValid())
        return;
    m_model->removeRows(current.row(), 1);
    // With the only host gone no row is current and both buttons go off; with others left, a
    // neighbour becomes current and they stay on.
    setButtonStates();
    checkFormChanged();
}

void SecurityForm::checkFormChangedHelper(const QString &)
{
    checkFormChanged();
}

void SecurityForm::openHelp()
{
    HelpOpener::openTopic(hostHelpTopic());
}
