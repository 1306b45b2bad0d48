/*
 * Builds the window's six settings tabs and runs the traffic between them and the configuration
 * store. m_pages ties a tab to its store group and help topic, in the order of the tab bar, so one
 * index serves for both. A save goes through saveCurrentTab: the tab fills its record, its
 * stateSaved signal makes the store write the file, and isGroupSaved tells whether that worked.
 * Changes in the store come back through stateChanged and setDataHelper. m_currentTab remembers
 * the tab being left, since the tab widget reports a switch after making it.
 */
#include "tabbedview.h"

#include "fontform.h"
#include "inputform.h"
#include "networkform.h"
#include "pngicon.h"
#include "securityform.h"
#include "settingstab.h"
#include "ui_tabbedview.h"
#include "windowform.h"

#include "common/applicationpaths.h"
#include "vellicor/sessions/sessionconfirmationdialog.h"
#include "vellicor/sessions/sessionedittracker.h"
#include "vellicor/sessions/sessionsform.h"
#include "common/productconstants.h"
#include "platform/helpopener.h"
#include "vellicor/store/configmediator.h"
#include "vellicor/store/geometrysaver.h"
#include "vellicor/store/tmessagebox.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>

TabbedView::TabbedView(ConfigMediator *config, UserOptionsMediator *options, QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::TabbedViewClass>())
    , m_config(config)
{
    m_ui->setupUi(this);
    setWindowTitle(tr("%1 Configuration").arg(QLatin1String(ProductConstants::ProductNameWithYear)));

    m_windowForm = new WindowForm(config->windowValues());
    m_networkForm = new NetworkForm(config->networkValues());
    m_inputForm = new InputForm(config->inputValues());
    m_fontForm = new FontForm(config->fontValues());
    m_securityForm = new SecurityForm(config->securityValues());
    // Last: the connection tree is read on workers meanwhile, and this tab takes it.
    m_sessionsForm = new SessionsForm(config->startupValues(), options);

    // The form's placeholder page goes before the first addPage, or tab indexes would run one
    // ahead of m_pages. removeTab does not delete the page, hence the delete.
    m_ui->tabs->removeTab(m_ui->tabs->indexOf(m_ui->tab));
    delete m_ui->tab;
    m_ui->tab = nullptr;
    addPage(m_sessionsForm, Mediator::StartupState, tr("Connections"),
            QStringLiteral("sessions16.png"), QStringLiteral("%1_en.chm::/Vellicor/Connections.htm"));
    addPage(m_windowForm, Mediator::WindowState, tr("Window"), QStringLiteral("window16.png"),
            QStringLiteral("%1_en.chm::/Vellicor/Window.htm"));
    addPage(m_networkForm, Mediator::NetworkState, tr("Network"), QStringLiteral("display16.png"),
            QStringLiteral("%1_en.chm::/Vellicor/Network.htm"));
    addPage(m_inputForm, Mediator::InputState, tr("Input"), QStringLiteral("input16.png"),
            QStringLiteral("%1_en.chm::/Vellicor/Input.htm"));
    addPage(m_fontForm, Mediator::FontState, tr("Font"), QStringLiteral("font16.png"),
            QStringLiteral("%1_en.chm::/Vellicor/Font.htm"));
    addPage(m_securityForm, Mediator::SecurityState, tr("Security"),
            QStringLiteral("security16.png"), QStringLiteral("%1_en.chm::/Vellicor/Security.htm"));
    // Every tab stays in sight: the window takes the width the tab labels need rather
    // than hiding the last ones behind scroll arrows.
    m_ui->tabs->setUsesScrollButtons(false);
    m_currentTab = m_ui->tabs->currentIndex();

    // Connected after the pages are in, so that the first tab becoming current while they are
    // added does not run promptForSave.
    connect(m_ui->tabs, &QTabWidget::currentChanged, this, &TabbedView::promptForSave);
    for (const Page &page : std::as_const(m_pages)) {
        connect(page.tab, &SettingsTab::formChanged, this, &TabbedView::updateApply);
        connect(page.tab, &SettingsTab::resetToDefaults, this, &TabbedView::resetToDefaultsHelper);
        // Runs inside the tab's saveState call, on the same thread; saveCurrentTab relies on the
        // write being over when saveState returns.
        connect(page.tab, &SettingsTab::stateSaved, config,
                qOverload<>(&ConfigMediator::saveToFile));
    }
    connect(config, &Mediator::stateChanged, this, &TabbedView::setDataHelper);

    auto *saver = new GeometrySaver(options, QStringLiteral("TabbedView"), this);
    installEventFilter(saver);
    installEventFilter(this);
}

TabbedView::~TabbedView() = default;

void TabbedView::addPage(SettingsTab *tab, Mediator::StateTypes group, const QString &text,
                         const QString &icon, const QString &topic)
{
    tab->setWindowTitle(windowTitle());
    m_ui->tabs->addTab(tab, pngIcon(QStringLiteral(":/images/Resources/") + icon), text);
    m_pages.append({tab, group, topic});
}

QList<SettingsTab *> TabbedView::tabs() const
{
    QList<SettingsTab *> result;
    for (const Page &page : m_pages)
        result.append(page.tab);
    return result;
}

QString TabbedView::helpTopic(SettingsTab *tab) const
{
    const Page *page = pageOf(tab);
    return page ? page->helpTopic : QString();
}

SettingsTab *TabbedView::currentTab() const
{
    return qobject_cast<SettingsTab *>(m_ui->tabs->currentWidget());
}

// Null for a null or unknown object. The pointer leads into m_pages, so it holds only while no
// page is added; the constructor is where that happens.
const TabbedView::Page *TabbedView::pageOf(const QObject *tab) const
{
    for (const Page &page : m_pages)
        if (page.tab == tab)
            return &page;
    return nullptr;
}

void TabbedView::setReloadFlags(bool reload)
{
    for (const Page &page : std::as_const(m_pages))
        page.tab->setNeedsReload(reload);
}

bool TabbedView::isGroupSaved(Mediator::StateTypes group) const
{
    // The store takes a new snapshot only after a successful write, so a group whose
    // current values still differ from the snapshot did not reach the file.
    const ConfigValues &current = m_config->values(ConfigMediator::Current);
    const ConfigValues &snapshot = m_config->values(ConfigMediator::Snapshot);
    switch (group) {
    case Mediator::WindowState:
        return current.window == snapshot.window;
    case Mediator::NetworkState:
        return current.network == snapshot.network;
    case Mediator::InputState:
        return current.input == snapshot.input;
    case Mediator::FontState:
        return current.font == snapshot.font;
    case Mediator::SecurityState:
        return current.security == snapshot.security;
    case Mediator::StartupState:
        return current.startup == snapshot.startup;
    default:
        return current == snapshot;
    }
}

// True when the tab took its input and the store wrote it.
bool TabbedView::saveCurrentTab(SettingsTab *tab)
{
    if (!tab->saveState())
        return false;
    const Page *page = pageOf(tab);
    return page && isGroupSaved(page->group);
}

void TabbedView::askAboutOpenEditors()
{
    SessionEditTracker *tracker = m_sessionsForm->editTracker();
    if (tracker->isEmpty())
        return;
    const QStringList names = m_sessionsForm->sessionNames(tracker->openSessions());
    if (SessionConfirmationDialog::askSaveChanges(names, this, windowTitle()) == 1)
        tracker->saveAndCloseAll();
    else
        tracker->closeAll();
}

void TabbedView::openNewSession()
{
    m_sessionsForm->openNewSession();
}

void TabbedView::on_btnOkay_clicked()
{
    SettingsTab *tab = currentTab();
    if (!tab)
        return;
    // The outcome is kept while the open editors are dealt with, since they are asked about even
    // after a failed save; the failure then keeps the window open. On success close() leads to
    // closeEvent, which asks again only if the tracker still holds sessions.
    const bool ok = saveCurrentTab(tab);
    askAboutOpenEditors();
    updateApply();
    if (!ok)
        return;
    close();
}

void TabbedView::on_btnCancel_clicked()
{
    // Reloading the tab shown is enough: one left earlier with the answer No loads its record when
    // it is next shown.
    if (SettingsTab *tab = currentTab())
        tab->setData();
    askAboutOpenEditors();
    updateApply();
    close();
}

void TabbedView::on_btnApply_clicked()
{
    if (SettingsTab *tab = currentTab())
        saveCurrentTab(tab);
    updateApply();
}

void TabbedView::updateApply()
{
    // Apply says whether the tab shown holds edits that are not saved, whatever the
    // way there: a refused save, a question answered Cancel, a reload, a failed write.
    // A save the store could not write leaves the record ahead of the file: still unsaved.
    SettingsTab *tab = currentTab();
    const Page *page = pageOf(tab);
    m_ui->btnApply->setEnabled(
        tab && (tab->isFormChanged() || (page && !isGroupSaved(page->group))));
}

void TabbedView::on_btnHelp_clicked()
{
    if (m_currentTab < 0 || m_currentTab >= m_pages.size())
        return;
    const QString topic = applicationFilePath(m_pages.at(m_currentTab).helpTopic)
                              .arg(QLatin1String(ProductConstants::ProductCode));
    QString error;
    if (!HelpOpener::openTopic(topic, &error))
        TMessageBox::message(false, this, windowTitle(), error, QMessageBox::Information,
                             QMessageBox::Ok | TMessageBox::DefaultFlag | TMessageBox::EscapeFlag);
}

bool TabbedView::eventFilter(QObject *watched, QEvent *event)
{
    // Key presses that a child widget leaves unhandled travel up to this widget, so F1 works from
    // the tabs too; returning true ends their way here.
    if (watched == this && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_F1 || key == Qt::Key_Help) {
            on_btnHelp_clicked();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TabbedView::resetToDefaultsHelper()
{
    // sender() is set only while a signal is being delivered: called outside of that, this finds
    // no page and resets nothing.
    if (const Page *page = pageOf(sender()))
        m_config->resetToDefaults(page->group);
}

void TabbedView::setDataHelper(Mediator::StateTypes groups)
{
    // groups can combine several flags: WindowState and FontState together reload those two tabs
    // and leave edits on the other four alone.
    for (const Mediator::StateTypes group :
         {Mediator::StartupState, Mediator::WindowState, Mediator::NetworkState,
          Mediator::InputState, Mediator::FontState, Mediator::SecurityState}) {
        if (!(groups & group))
            continue;
        for (const Page &page : std::as_const(m_pages))
            if (page.group == group)
                page.tab->setData();
    }
}

// The tab widget has already switched when this runs, so for a tab with edits it goes back, asks,
// then switches again if allowed. From Window (1) to Font (4): m_currentTab is 1 and index is 4;
// the view returns to 1, and No or a successful save moves it to 4, while Cancel or a failed save
// leaves it at 1.
void TabbedView::promptForSave(int index)
{
    if (m_guard)
        return;
    const int previous = m_currentTab;
    if (previous < 0 || previous >= m_pages.size()) {
        m_currentTab = index;
        return;
    }
    // Both setCurrentIndex calls below emit currentChanged, which would enter here again and ask a
    // second time.
    m_guard = true;
    SettingsTab *page = m_pages.at(previous).tab;
    if (!page->isFormChanged()) {
        m_currentTab = index;
        m_guard = false;
        return;
    }
    // Going back shows the tab again, and showEvent would load the record over the very edits
    // being asked about.
    setReloadFlags(false);
    m_ui->tabs->setCurrentIndex(previous);
    const int answer = TMessageBox::message(
        true, this, windowTitle(), tr("Do you want to save the changes you have made on this form?"),
        QMessageBox::Warning, QMessageBox::Yes, QMessageBox::No | TMessageBox::DefaultFlag,
        QMessageBox::Cancel | TMessageBox::EscapeFlag);
    bool move = answer != QMessageBox::Cancel;
    // Yes moves on only if the file was written too; after No the edits stay in the widgets until
    // the tab is next shown.
    if (answer == QMessageBox::Yes)
        move = saveCurrentTab(page);
    // Flags back before the switch: the tab moved to may never have been loaded, and
    // the one left is shown again only through this question.
    setReloadFlags(true);
    if (move) {
        m_ui->tabs->setCurrentIndex(index);
        m_currentTab = index;
    }
    m_guard = false;
    updateApply();
}

void TabbedView::closeEvent(QCloseEvent *event)
{
    // Covers closing by the window frame as well as by OK and Cancel. The event is accepted
    // whatever the answer, so the question cannot keep the window open.
    askAboutOpenEditors();
    event->accept();
}
