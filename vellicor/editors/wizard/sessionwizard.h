#pragma once

#include "wizard.h"

#include "vellicor/model/session.h"

class SessionCredentialsPage;
class UserOptionsMediator;

// The connection wizard: leads the user through the creation of one connection, new
// or copied, on the pages that its type needs. It edits the Session in memory and
// never writes a file; the caller saves session() after exec() returned Accepted,
// and after a failed save runs the same wizard again, which reopens where it closed.
// The options store is not owned and must outlive the wizard. GUI thread only.
class SessionWizard final : public Wizard
{
    Q_OBJECT

public:
    SessionWizard(UserOptionsMediator *options, RefPtr<Session> session, QWidget *parent = nullptr);
    ~SessionWizard() override;

    RefPtr<Session> session() const { return m_session; }

    WizardPage *page(int index) override;
    void setCurrentPage(int index) override;

private:
    UserOptionsMediator *m_options;
    RefPtr<Session> m_session;
    WizardPage *m_pages[8] = {};
    bool m_warningShown = false;
};
