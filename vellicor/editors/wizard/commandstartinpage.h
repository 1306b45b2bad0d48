#pragma once

#include "wizardpage.h"

#include "vellicor/model/session.h"

#include <memory>

namespace Ui
{
class CommandStartInPageClass;
}

// Wizard page 6, the last one of a command connection: the folder the program
// starts in, typed or browsed.
class CommandStartInPage final : public WizardPage
{
    Q_OBJECT

public:
    CommandStartInPage(Wizard *wizard, RefPtr<Session> session);
    ~CommandStartInPage() override;

    void initializePage() override;
    bool validatePage() override;
    bool isFinishEnabled() override;
    bool isCancelEnabled() override;
    bool isBackEnabled() override;
    void finish() override;
    void back() override;

private slots:
    void on_txtStartIn_textChanged(const QString &text);
    void on_btnStartIn_clicked();
    void saveData();

private:
    std::unique_ptr<Ui::CommandStartInPageClass> m_ui;
    RefPtr<Session> m_session;
    bool m_complete = false;
};
