/*
 * Gives a page neutral behaviour to override: each button is disabled, validation passes and the
 * actions do nothing. A page must therefore enable even Cancel itself.
 */
#include "wizardpage.h"

#include "wizard.h"

#include "vellicor/editors/editwidget.h"

WizardPage::WizardPage(Wizard *wizard)
    : QWidget(wizard)
    , m_wizard(wizard)
{
    // A child not hidden explicitly would appear together with the dialog; Wizard::install shows
    // the page when its turn comes.
    hide();
}

WizardPage::~WizardPage() = default;

void WizardPage::initializePage()
{
}

bool WizardPage::validatePage()
{
    return true;
}

bool WizardPage::checkStorableTexts(std::initializer_list<std::pair<QLabel *, QString>> fields)
{
    QList<QLabel *> invalid;
    // Every field is checked before the report, so one message can name them all.
    for (const auto &[label, text] : fields)
        EditWidget::checkStorableText(invalid, label, text);
    return EditWidget::reportInvalidFields(this, window()->windowTitle(), invalid);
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
