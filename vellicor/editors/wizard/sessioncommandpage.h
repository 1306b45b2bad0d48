#pragma once

#include "wizardpage.h"

#include "vellicor/model/session.h"

#include <memory>

namespace Ui
{
class SessionCommandPageClass;
}

// Wizard page 3, the last one of ssh, rexec, rlogin, rsh and telnet connections: the
// command to run on the remote host, typed or chosen from a list of common systems.
// Types that do not forward the display themselves get the display option appended.
class SessionCommandPage final : public WizardPage
{
    Q_OBJECT

public:
    SessionCommandPage(Wizard *wizard, RefPtr<Session> session);
    ~SessionCommandPage() override;

    void initializePage() override;
    bool validatePage() override;
    bool isFinishEnabled() override;
    bool isCancelEnabled() override;
    bool isBackEnabled() override;
    void finish() override;
    void back() override;

private slots:
    void on_editCommand_textChanged(const QString &text);
    void on_listCommand_currentTextChanged(const QString &text);
    void saveData();

private:
    // The command of a list name for this connection; empty for an unknown name.
    QString commandOf(const QString &name) const;

    std::unique_ptr<Ui::SessionCommandPageClass> m_ui;
    RefPtr<Session> m_session;
    bool m_complete = false;
};
