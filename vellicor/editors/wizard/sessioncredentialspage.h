#pragma once

#include "wizardpage.h"

#include "vellicor/model/session.h"

#include <memory>

namespace Ui
{
class SessionCredentialsPageClass;
}

// Wizard page 2: login and password. The password is stored protected for the
// current user; it is in clear text only in the field while the page is shown, and
// the field is wiped whenever the page saves or the wizard ends. A protection that
// fails is reported and keeps the page open with the field as typed.
class SessionCredentialsPage final : public WizardPage
{
    Q_OBJECT

public:
    SessionCredentialsPage(Wizard *wizard, RefPtr<Session> session);
    ~SessionCredentialsPage() override;

    void initializePage() override;
    bool validatePage() override;
    bool isCancelEnabled() override;
    bool isNextEnabled() override;
    bool isBackEnabled() override;
    void next() override;
    void back() override;

public slots:
    void secureZeroMemoryPassword();
    // False, after a message, when the password could not be protected.
    bool saveData();

private:
    std::unique_ptr<Ui::SessionCredentialsPageClass> m_ui;
    RefPtr<Session> m_session;
    // The stored password could not be shown (another user's or damaged); it is kept
    // unless the user types a new one.
    bool m_unreadable = false;
    bool m_typed = false;
};
