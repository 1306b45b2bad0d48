/*
 * Turns the chosen row of the method list into a connection of that type and hands it to the edit
 * dialog. initialize must run first: it stores the model, index and node, and decides which groups
 * of the list are visible. Next maps the row's text to a module word, builds a new Session or
 * converts the one behind the stored node, and opens a SessionEditDialog on it. This dialog then
 * stays hidden until the edit dialog is accepted or rejected, and ends with the same result.
 */
#include "newsessiondialog.h"

#include "ui_newsessiondialog.h"

#include "vellicor/store/useroptionsmediator.h"

#include "connectionmethods.h"
#include "sessioneditdialog.h"
#include "tesselwarningdlgsaver.h"

#include "common/exceptions.h"
#include "common/productconstants.h"
#include "vellicor/model/commandsessionsettings.h"
#include "vellicor/model/filenode.h"
#include "vellicor/model/rexecsessionsettings.h"
#include "vellicor/model/rloginsessionsettings.h"
#include "vellicor/model/rshsessionsettings.h"
#include "vellicor/model/session.h"
#include "vellicor/model/sshsessionsettings.h"
#include "vellicor/model/telnetsessionsettings.h"
#include "vellicor/model/tesselsessionsettings.h"
#include "vellicor/model/xdmcpsessionsettings.h"


namespace
{

using namespace ConnectionMethods;

// Module word of a method's display word.
QString moduleOf(const QString &text)
{
    using namespace ProductConstants;
    // Pairs the text of a list row with the word that Session::module() holds. The comparison is
    // exact, so a display word missing here gives an empty module, for which convertTo does
    // nothing.
    static const std::pair<const char *, const char *> words[] = {
        { SshTypeLower, SshTypeLower },
        { RexecTypeName, RexecTypeLower },
        { RLoginTypeName, RLoginTypeLower },
        { RshTypeName, RshTypeLower },
        { CommandTypeName, CommandTypeLower },
        { TelnetTypeName, TelnetTypeLower },
        { TesselTypeName, TesselTypeLower },
        { XdmcpTypeName, XdmcpTypeLower },
    };
    for (const auto &[display, module] : words) {
        if (text == QLatin1String(display))
            return QString::fromLatin1(module);
    }
    return {};
}

// Fetching the settings of a type converts the held ones to it.
void convertTo(Session &session, const QString &module)
{
    using namespace ProductConstants;
    // The returned settings are dropped, as only the conversion inside the Session is wanted. A
    // word that matches no branch leaves the Session as it is.
    if (module == QLatin1String(SshTypeLower))
        session.sshSettings();
    else if (module == QLatin1String(RexecTypeLower))
        session.rexecSettings();
    else if (module == QLatin1String(RLoginTypeLower))
        session.rloginSettings();
    else if (module == QLatin1String(RshTypeLower))
        session.rshSettings();
    else if (module == QLatin1String(CommandTypeLower))
        session.commandSettings();
    else if (module == QLatin1String(TelnetTypeLower))
        session.telnetSettings();
    else if (module == QLatin1String(TesselTypeLower))
        session.tesselSettings();
    else if (module == QLatin1String(XdmcpTypeLower))
        session.xdmcpSettings();
}

} // namespace

NewSessionDialog::NewSessionDialog(UserOptionsMediator *options, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::NewSessionDialogClass>())
    , m_options(options)
{
    // Ending the dialog with accept, reject or close deletes it, whereas hide() does not;
    // on_btnNext_clicked relies on that difference while the edit dialog is open.
    setAttribute(Qt::WA_DeleteOnClose);
    m_ui->setupUi(this);

    ConnectionMethods::fill(m_ui->lwConnectMethods, tr("More..."));
}

NewSessionDialog::~NewSessionDialog() = default;

void NewSessionDialog::showGroup(int group, bool shown)
{
    ConnectionMethods::showGroup(m_ui->lwConnectMethods, group, shown);
}

void NewSessionDialog::initialize(
    QAbstractItemModel *model, const QModelIndex &index, RefPtr<SessionNode> node, bool clone)
{
    // Unusable arguments leave the members unset, and Next then ends the dialog because m_model is
    // null.
    if (!model || !index.isValid() || index.model() != model || !node)
        return;
    m_model = model;
    m_index = index;
    m_node = node;
    m_clone = clone;
    // A new connection has no method to preselect, so the list starts with the less common methods
    // folded behind the More entry.
    if (!clone) {
        showGroup(MoreEntry, true);
        showGroup(Secondary, false);
        return;
    }
    RefPtr<Session> session;
    try {
        session = node->session();
    } catch (const InvalidOperationException &) {
    }
    if (!session)
        return;
    QListWidget *list = m_ui->lwConnectMethods;
    for (int row = 0; row < list->count(); ++row) {
        // Module words are lower case, so the row's text is lowered before comparing. Without a
        // match the current row stays as it was.
        if (list->item(row)->text().toLower() == session->module()) {
            list->setCurrentRow(row);
            break;
        }
    }
    // When the copied connection uses one of the less common methods, the list opens unfolded;
    // otherwise its selected row would be hidden.
    const bool hiddenChosen = groupOf(list->currentItem()) == Secondary;
    showGroup(MoreEntry, !hiddenChosen);
    showGroup(Secondary, hiddenChosen);
}

void NewSessionDialog::on_lwConnectMethods_currentItemChanged(QListWidgetItem *current)
{
    // The More entry is a row of the same list but names no method, so Next stays disabled while
    // it is current.
    m_ui->btnNext->setEnabled(current && groupOf(current) != MoreEntry);
}

void NewSessionDialog::on_lwConnectMethods_itemDoubleClicked(QListWidgetItem *item)
{
    // Only the More entry reacts to a double click; on a method it does nothing, and Next remains
    // the way forward.
    if (groupOf(item) != MoreEntry)
        return;
    item->setHidden(true);
    showGroup(Secondary, true);
}

void NewSessionDialog::on_btnCancel_clicked()
{
    hide();
    m_ui->btnNext->setEnabled(false);
    m_ui->lwConnectMethods->clearSelection();
    reject();
    close();
}

void NewSessionDialog::on_btnNext_clicked()
{
    QListWidgetItem *current = m_ui->lwConnectMethods->currentItem();
    // Repeats the test that enables the button, so that the code below can count on a row that
    // names a method.
    if (!current || groupOf(current) == MoreEntry)
        return;
    // The model may have been replaced since initialize().
    if (!m_model || !m_index.isValid()) {
        reject();
        close();
        return;
    }
    hide();
    const QString module = moduleOf(current->text());
    const QString xdmcp = QString::fromLatin1(ProductConstants::XdmcpTypeLower);
    const QString tessel = QString::fromLatin1(ProductConstants::TesselTypeLower);

    // Created without a parent, so that deleting this dialog does not delete it too; its own
    // delete-on-close attribute frees it, and m_editDialog then becomes null by itself.
    auto *dialog = new SessionEditDialog(nullptr, m_clone ? 2 : 0);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_editDialog = dialog;
    RefPtr<SessionNode> node = m_node;
    try {
        if (m_clone) {
            // The conversion changes the Session behind m_node directly, so initialize must have
            // been given the copy and not the original connection.
            RefPtr<Session> session = m_node->session();
            // Kept before module() is overwritten, because the window mode rule below depends on
            // both the old and the new type.
            const QString oldModule = session->module();
            if (oldModule != module)
                convertTo(*session, module);
            session->module() = module;
            if (module == tessel)
                session->settings() = QVariant::fromValue(session->tesselSettings());
            // The window mode changes only when the type moves into or out of XDMCP. From XDMCP to
            // ssh it returns to the default, from ssh to XDMCP it becomes Single, and from XDMCP
            // to XDMCP or ssh to telnet the copied mode is kept.
            if (oldModule == xdmcp && module != xdmcp)
                session->windowMode() = Session::WindowModeDefault;
            else if (module == xdmcp && oldModule != xdmcp)
                session->windowMode() = Session::WindowModeSingle;
        } else {
            RefPtr<Session> session = Session::create();
            session->module() = module;
            if (module == tessel)
                session->tesselSettings();
            if (module == xdmcp)
                session->windowMode() = Session::WindowModeSingle;
            // The empty name marks a connection without a file, which EditWidget::saveToFile takes
            // as new.
            node = FileNode::create(QString(), session, 0x1ff);
        }
    } catch (...) {
        // The edit dialog has not been shown yet, so nothing will close it and it has to be
        // deleted by hand.
        delete dialog;
        reject();
        close();
        return;
    }
    // Connected before open(), so that no result or selection is lost. Accepting or rejecting the
    // edit dialog ends this hidden one as well, which also deletes it.
    connect(dialog, &QDialog::accepted, this, &QDialog::accept);
    connect(dialog, &QDialog::rejected, this, &QDialog::reject);
    connect(dialog, &SessionEditDialog::selectSession, this, &NewSessionDialog::selectSession);
    dialog->open(m_model, m_index, node);
    // Shown after open(), so that the warning has the edit dialog as its parent.
    if (module == tessel)
        Corvane::showTesselWarning(dialog, m_options);
    hide();
}
