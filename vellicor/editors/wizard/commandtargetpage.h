#pragma once

#include "wizardpage.h"

#include "vellicor/model/session.h"

#include <memory>

namespace Ui
{
class CommandTargetPageClass;
}

// Wizard page 5: the local program a command connection starts, typed or browsed.
// A browsed path with blanks is quoted, so that the part before a blank is never
// taken for the program.
class CommandTargetPage final : public WizardPage
{
    Q_OBJECT

public:
    CommandTargetPage(Wizard *wizard, RefPtr<Session> session);
    ~CommandTargetPage() override;

    void initializePage() override;
    bool validatePage() override;
    bool isCancelEnabled() override;
    bool isNextEnabled() override;
    bool isBackEnabled() override;
    void next() override;
    void back() override;

private slots:
    void on_txtTarget_textChanged(const QString &text);
    void on_btnTarget_clicked();
    void saveData();

private:
    std::unique_ptr<Ui::CommandTargetPageClass> m_ui;
    RefPtr<Session> m_session;
    bool m_complete = false;
};
