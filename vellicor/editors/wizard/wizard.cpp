/*
 * Forwards each button click to the current page and takes the button states from it. A page moves
 * on by calling setCurrentPage, which detaches the old page and installs the new one. The
 * constructor installs a blank page, so m_currentPage is never null afterwards and the slots use
 * it unchecked.
 */
#include "wizard.h"

#include "ui_wizard.h"

#include "wizardpage.h"

Wizard::Wizard(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::WizardClass>())
{
    m_ui->setupUi(this);
    // A blank page keeps the frame consistent before a subclass shows its own.
    install(new WizardPage(this));
}

Wizard::~Wizard() = default;

WizardPage *Wizard::page(int)
{
    return nullptr;
}

void Wizard::setCurrentPage(int index)
{
    WizardPage *next = page(index);
    if (!next)
        return;
    if (m_currentPage) {
        m_currentPage->hide();
        m_ui->vboxLayout->removeWidget(m_currentPage);
        // Without this a hidden page would still refresh the buttons, and a page shown again would
        // be connected twice.
        disconnect(m_currentPage, &WizardPage::stateChanged, this, &Wizard::stateChanged);
    }
    install(next);
}

void Wizard::install(WizardPage *page)
{
    m_currentPage = page;
    m_ui->vboxLayout->insertWidget(0, page);
    page->show();
    page->setFocus();
    connect(page, &WizardPage::stateChanged, this, &Wizard::stateChanged);
    // The buttons are set before initializePage runs, so a page that changes its button states
    // there must emit stateChanged itself.
    stateChanged();
    page->initializePage();
}

void Wizard::stateChanged()
{
    WizardPage *page = m_currentPage;
    m_ui->btnFinish->setEnabled(page->isFinishEnabled());
    m_ui->btnCancel->setEnabled(page->isCancelEnabled());
    m_ui->btnNext->setEnabled(page->isNextEnabled());
    m_ui->btnBack->setEnabled(page->isBackEnabled());

    // The first enabled button in this order answers Enter: with only Back and Cancel enabled, it
    // is Back.
    QPushButton *const order[] = { m_ui->btnFinish, m_ui->btnNext, m_ui->btnBack, m_ui->btnCancel };
    QPushButton *chosen = nullptr;
    for (QPushButton *button : order) {
        if (button->isEnabled()) {
            chosen = button;
            break;
        }
    }
    for (QPushButton *button : order) {
        // An auto-default button would become the default on getting the focus and override the
        // choice made here.
        button->setAutoDefault(false);
        button->setDefault(button == chosen);
    }
}

void Wizard::on_btnFinish_clicked()
{
    if (!m_currentPage->validatePage() || !m_currentPage->canFinish())
        return;
    // The page stores its data before accept closes the dialog, so the caller finds it complete.
    m_currentPage->finish();
    accept();
}

void Wizard::on_btnCancel_clicked()
{
    m_currentPage->cancel();
    reject();
}

void Wizard::on_btnNext_clicked()
{
    if (!m_currentPage->validatePage())
        return;
    m_currentPage->next();
}

void Wizard::on_btnBack_clicked()
{
    m_currentPage->back();
}
