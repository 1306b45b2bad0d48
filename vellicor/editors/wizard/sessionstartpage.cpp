/*
 * Lets the user name the connection and pick its type, then turns the session into that type.
 * typeRows ties each list text to a module name, a conversion and the page that follows, and
 * next() does all its work from the matching row. Both change slots keep m_complete up to date,
 * which enables Next only for a non-empty name together with a real type. The name and type reach
 * the session in next() and not before.
 */
#include "sessionstartpage.h"

#include "ui_sessionstartpage.h"

#include "sessionwizard_p.h"
#include "wizard.h"

#include "vellicor/editors/connectionmethods.h"

#include "common/productconstants.h"
#include "vellicor/model/commandsessionsettings.h"
#include "vellicor/model/rexecsessionsettings.h"
#include "vellicor/model/rloginsessionsettings.h"
#include "vellicor/model/rshsessionsettings.h"
#include "vellicor/model/sshsessionsettings.h"
#include "vellicor/model/telnetsessionsettings.h"
#include "vellicor/model/tesselsessionsettings.h"
#include "vellicor/model/xdmcpsessionsettings.h"


namespace
{

// One type offered by the list. text must equal the list item's text, as next() finds the row by
// it. convert must leave the session holding the settings that belong to module, because later
// pages choose their behaviour by either of the two.
struct TypeRow {
    const char *text;
    const char *module;
    void (*convert)(Session &);
    int nextPage;
};

using namespace WizardSupport;
using namespace ConnectionMethods;

// Fetching a type's settings converts the held ones to it.
const TypeRow typeRows[] = {
    { ProductConstants::CommandTypeName, ProductConstants::CommandTypeLower,
        [](Session &s) { s.commandSettings(); }, TargetPage },
    { ProductConstants::RexecTypeName, ProductConstants::RexecTypeLower,
        [](Session &s) { s.rexecSettings(); }, HostPage },
    { ProductConstants::RLoginTypeName, ProductConstants::RLoginTypeLower,
        [](Session &s) { s.rloginSettings(); }, HostPage },
    { ProductConstants::RshTypeName, ProductConstants::RshTypeLower,
        [](Session &s) { s.rshSettings(); }, HostPage },
    { ProductConstants::SshTypeLower, ProductConstants::SshTypeLower,
        [](Session &s) { s.sshSettings(); }, HostPage },
    { ProductConstants::TelnetTypeName, ProductConstants::TelnetTypeLower,
        [](Session &s) { s.telnetSettings(); }, HostPage },
    { ProductConstants::TesselTypeName, ProductConstants::TesselTypeLower,
        [](Session &s) { s.settings() = QVariant::fromValue(s.tesselSettings()); }, HostPage },
    { ProductConstants::XdmcpTypeName, ProductConstants::XdmcpTypeLower,
        [](Session &s) { s.xdmcpSettings(); }, XdmcpMethodPageIndex },
};

} // namespace

SessionStartPage::SessionStartPage(Wizard *wizard, RefPtr<Session> session)
    : WizardPage(wizard)
    , m_ui(std::make_unique<Ui::SessionStartPageClass>())
    , m_session(std::move(session))
{
    m_ui->setupUi(this);

    ConnectionMethods::fill(m_ui->listType, tr("More..."));
}

SessionStartPage::~SessionStartPage() = default;

void SessionStartPage::showGroup(int group, bool shown)
{
    ConnectionMethods::showGroup(m_ui->listType, group, shown);
}

void SessionStartPage::initializePage()
{
    // Selects the type the session already has. A session with an empty module matches no named
    // item, and the list keeps whatever current item it had.
    for (int row = 0; row < m_ui->listType->count(); ++row) {
        QListWidgetItem *item = m_ui->listType->item(row);
        // The list shows display names while the session holds lower-case module names, hence
        // toLower().
        if (item->text().toLower() == m_session->module()) {
            m_ui->listType->setCurrentItem(item);
            break;
        }
    }

    QListWidgetItem *current = m_ui->listType->currentItem();
    // A selected type from the secondary group must stay visible, so only the "More..." entry goes
    // away. Otherwise the secondary types are hidden and "More..." stands in for them.
    if (current && groupOf(current) == Secondary) {
        showGroup(MoreEntry, false);
    } else {
        showGroup(MoreEntry, true);
        showGroup(Secondary, false);
    }

    m_ui->editName->setText(m_session->name());
    // Called directly, since setText() emits nothing for an unchanged name and m_complete depends
    // on the current item as well.
    on_editName_textChanged(m_ui->editName->text());
    m_ui->editName->setFocus();
    on_editName_textChanged(m_ui->editName->text());
}

bool SessionStartPage::isCancelEnabled()
{
    return true;
}

bool SessionStartPage::isNextEnabled()
{
    return m_complete;
}

void SessionStartPage::next()
{
    QListWidgetItem *current = m_ui->listType->currentItem();
    if (!current)
        return;
    const TypeRow *type = nullptr;
    for (const TypeRow &row : typeRows) {
        if (current->text() == QLatin1String(row.text))
            type = &row;
    }
    // An item without a row leaves the page open, and the session has not been touched yet.
    if (!type)
        return;

    Session &session = *m_session;
    session.name() = m_ui->editName->text();
    // Taken from the chosen row, because session.module() still names the previous type until the
    // end of this method.
    const bool xdmcp = type->module == QLatin1String(ProductConstants::XdmcpTypeLower);
    if (xdmcp) {
        session.windowMode() = Session::WindowModeSingle;
        session.newInstance() = Session::NewInstanceNeeded;
    } else if (session.module().isEmpty()
        || session.module() == QLatin1String(ProductConstants::XdmcpTypeLower)) {
        // These defaults are for a new session or one that leaves XDMCP, whose single-window
        // values would not suit it. A change from ssh to telnet skips both branches and keeps the
        // modes the session had.
        session.windowMode() = Session::WindowModeDefault;
        session.newInstance() = Session::NewInstanceNever;
    }
    // Settings and module name change together, before the next page is shown, since that page
    // reads them when it loads.
    type->convert(session);
    session.module() = QLatin1String(type->module);
    wizard()->setCurrentPage(type->nextPage);
}

void SessionStartPage::on_editName_textChanged(const QString &text)
{
    QListWidgetItem *current = m_ui->listType->currentItem();
    // The "More..." entry can be the current item but is not a type, so it does not count as a
    // choice.
    m_complete = !text.isEmpty() && current && groupOf(current) != MoreEntry;
    emit stateChanged();
}

void SessionStartPage::on_listType_currentItemChanged(QListWidgetItem *item)
{
    // Uses the item passed by the signal, which is null when the list has no current item.
    m_complete = !m_ui->editName->text().isEmpty() && item && groupOf(item) != MoreEntry;
    emit stateChanged();
}

void SessionStartPage::on_listType_itemDoubleClicked(QListWidgetItem *item)
{
    if (groupOf(item) != MoreEntry)
        return;
    // Swaps the entry for the types behind it. Nothing here brings it back; initializePage()
    // decides again on the next entry.
    showGroup(MoreEntry, false);
    showGroup(Secondary, true);
}

bool SessionStartPage::validatePage()
{
    return checkStorableTexts({ { m_ui->labelName, m_ui->editName->text() } });
}
