#include "wizardpage.h"

#include "wizard.h"

WizardPage::WizardPage(Wizard *wizard)
    : QWidget(wizard)
    , m_wizard(wizard)
{
    hide();
}

WizardPage::~WizardPage() = default;

void WizardPage::initializePage()
{
}

bool WizardPage::isFinishEnabled()
{
    return false;
}

bool WizardPage::isCancelEnabled()
{
    return false;
}

bool WizardPage::isNextEnabled()
{
    return false;
}

bool WizardPage::isBackEnabled()
{
    return false;
}

bool WizardPage::canFinish()
{
    return true;
}

void WizardPage::finish()
{
}

void WizardPage::cancel()
{
}

void WizardPage::next()
{
}

void WizardPage::back()
{
}
