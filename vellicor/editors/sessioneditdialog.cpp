/*
 * Hosts the editor that fits a connection and takes it through loading, testing, saving and
 * closing. open() keeps the model, folder index and node, creates the editor and sizes the window
 * around it; an edit then enables the buttons through enableSaveButton. save() validates, puts the
 * node into the tree, writes the file and takes the node out again if writing fails. The tree work
 * goes through callbacks shared by all dialogs, which must be installed before a save can use
 * them.
 */
#include "sessioneditdialog.h"

#include "ui_sessioneditdialog.h"

#include "editorfactory.h"
#include "editwidget.h"

#include "common/applicationpaths.h"
#include "common/exceptions.h"
#include "common/productconstants.h"
#include "platform/helpopener.h"
#include "vellicor/model/session.h"
#include "vellicor/model/sessionnode.h"
#include "vellicor/store/tmessagebox.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QMessageBox>

namespace
{

// A local static is built on first use, so setTreeOperations works even when called during static
// initialisation of another library.
SessionEditDialog::TreeOperations &treeOperations()
{
    static SessionEditDialog::TreeOperations operations;
    return operations;
}

} // namespace

void SessionEditDialog::setTreeOperations(const TreeOperations &operations)
{
    treeOperations() = operations;
}

SessionEditDialog::SessionEditDialog(QWidget *parent, int mode)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::SessionEditDialogClass>())
    , m_mode(mode)
{
    m_ui->setupUi(this);
}

// Emits while the members still exist, since sessionUuid() reads m_node. A dialog that holds no
// session closes without this signal.
SessionEditDialog::~SessionEditDialog()
{
    if (EditWidget::sessionOf(m_node))
        emit editSessionFinished(sessionUuid());
}

QUuid SessionEditDialog::sessionUuid() const
{
    const RefPtr<Session> session = EditWidget::sessionOf(m_node);
    return session ? session->uuid() : QUuid();
}

void SessionEditDialog::setTitle(const QString &module)
{
    // Indexed by mode, so the order must follow the mode numbers. Mode 1 with module "ssh" gives
    // "Edit Connection (ssh) - " and the application name; a mode outside 0 to 2 leaves the title
    // empty.
    static const char *const titles[] = {
        QT_TR_NOOP("New Connection (%1) - %2"),
        QT_TR_NOOP("Edit Connection (%1) - %2"),
        QT_TR_NOOP("Clone Connection (%1) - %2"),
    };
    QString title;
    if (m_mode >= 0 && m_mode < 3)
        title = tr(titles[m_mode]).arg(module, QCoreApplication::applicationName());
    setWindowTitle(title);
}

void SessionEditDialog::open(
    QAbstractItemModel *model, const QModelIndex &index, RefPtr<SessionNode> node)
{
    m_model = model;
    m_index = index;
    m_node = node;
    const RefPtr<Session> session = EditWidget::sessionOf(node);
    // The folder index must be valid and belong to this very model, because save() later passes
    // the two to the callbacks together.
    if (!model || !index.isValid() || index.model() != model || !session) {
        reject();
        return;
    }
    m_ui->btnSave->setEnabled(false);
    m_ui->btnTest->setEnabled(false);
    if (m_editor) {
        m_editor->deleteLater();
        m_editor = nullptr;
    }

    EditWidget *editor = createEditWidget(session->module(), this);
    if (!editor) {
        // Set before the message box, which takes its caption from windowTitle().
        setTitle(QStringLiteral("???"));
        TMessageBox::message(true, this, windowTitle(),
            tr("Unable to determine connection module type.\nThe connection file may be "
               "corrupt.\n\n%1")
                .arg(node->name()),
            3, QMessageBox::Ok | TMessageBox::DefaultFlag | TMessageBox::EscapeFlag);
        reject();
        return;
    }
    m_editor = editor;
    m_ui->vboxLayout->insertWidget(0, editor);
    connect(
        editor, qOverload<>(&EditWidget::dataChanged), this, &SessionEditDialog::enableSaveButton);
    // Escape and the close button reject without Cancel: wipe the passwords then too.
    connect(this, &QDialog::rejected, editor, &EditWidget::clearData);
    editor->setSession(model, node, index);

    const int margin = m_ui->vboxLayout->contentsMargins().left();
    // The form's size, unless its fields need more room (a taller font, a longer
    // translation): squeezed below that, fields would overlap.
    const QSize editorSize = editor->size().expandedTo(editor->minimumSizeHint());
    // Example: a 400 by 300 editor, margin 9 and a button 25 high give 418 by 345.
    const QSize size(editorSize.width() + 2 * margin,
        editorSize.height() + m_ui->btnSave->sizeHint().height() + 20);
    resize(size);
    setMinimumSize(size);

    setTitle(session->module());
    editor->setWindowTitle(windowTitle());
    editor->show();
    m_ui->btnTest->setEnabled(true);
    // Set after loading, so a dataChanged sent by setSession cannot leave Save enabled. A clone
    // can be saved unedited; the other modes wait for a change.
    m_ui->btnSave->setEnabled(m_mode == 2);
    show();
    raise();
    activateWindow();
}

bool SessionEditDialog::save()
{
    if (!m_editor || !m_editor->validateData())
        return false;
    const TreeOperations &tree = treeOperations();
    // A model replaced since opening has left m_model null and the index invalid.
    if (m_model && m_index.isValid() && tree.insertNode)
        tree.insertNode(m_model, m_index, m_node);
    // On success the passwords are wiped from the hidden form before selectSession is emitted.
    if (m_editor->saveToFile()) {
        hide();
        m_editor->clearData();
        m_ui->btnSave->setEnabled(false);
        m_ui->btnTest->setEnabled(false);
        if (EditWidget::sessionOf(m_node))
            emit selectSession(sessionUuid());
        return true;
    }
    if (m_model && m_index.isValid() && tree.removeNode) {
        try {
            // The folder row's internal pointer must be a SessionNode. The row is looked up by
            // node at this moment; -1 means it is not in the folder and nothing is removed.
            const auto *folder = static_cast<const SessionNode *>(m_index.internalPointer());
            const int row = folder ? folder->indexOf(m_node) : -1;
            if (row >= 0)
                tree.removeNode(m_model, m_model->index(row, 0, m_index));
        } catch (...) {
        }
    }
    return false;
}

void SessionEditDialog::on_btnSave_clicked()
{
    if (save())
        accept();
}

void SessionEditDialog::on_btnTest_clicked()
{
    // Testing needs a valid form, as saving does, but does not go through save().
    if (m_editor && m_editor->validateData())
        m_editor->testSession();
}

void SessionEditDialog::on_btnCancel_clicked()
{
    hide();
    m_ui->btnSave->setEnabled(false);
    m_ui->btnTest->setEnabled(false);
    if (m_editor) {
        // An exception while clearing is swallowed so that reject() below is still reached.
        try {
            m_editor->clearData();
        } catch (...) {
        }
    }
    reject();
}

void SessionEditDialog::on_btnHelp_clicked()
{
    HelpOpener::openTopic(
        applicationFilePath(QStringLiteral("%1_en.chm::/Vellicor/Connections.htm"))
            .arg(QString::fromLatin1(ProductConstants::ProductCode)));
}

void SessionEditDialog::enableSaveButton()
{
    m_ui->btnSave->setEnabled(true);
    m_ui->btnTest->setEnabled(true);
}
