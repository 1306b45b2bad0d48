#pragma once

#include "wizardpage.h"

#include "vellicor/model/session.h"

#include <memory>

namespace Ui
{
class SessionHostPageClass;
}

// Wizard page 1: the host of an ssh, rexec, rlogin, rsh, telnet or remote-desktop
// connection, or the XDMCP hosts (separated by ";") of a Query or Indirect one.
class SessionHostPage final : public WizardPage
{
    Q_OBJECT

public:
    SessionHostPage(Wizard *wizard, RefPtr<Session> session);
    ~SessionHostPage() override;

    void initializePage() override;
    bool validatePage() override;
    bool isFinishEnabled() override;
    bool isCancelEnabled() override;
    bool isNextEnabled() override;
    bool isBackEnabled() override;
    bool canFinish() override;
    void finish() override;
    void next() override;
    void back() override;

private slots:
    void on_editHost_textChanged(const QString &text);
    void saveData();

private:
    std::unique_ptr<Ui::SessionHostPageClass> m_ui;
    RefPtr<Session> m_session;
    bool m_nextEnabled = false;
    bool m_finishEnabled = false;
};
