#pragma once

#include "wizardpage.h"

#include "vellicor/model/session.h"

#include <memory>

namespace Ui
{
class TesselInstallationPageClass;
}

// Wizard page 7, the last one of a remote-desktop connection: whether the server on
// the host was installed with root rights, and otherwise the path of its launcher,
// stored as the connection's RSI. A copy of a connection with its own launcher
// opens on Nonroot with that path.
class TesselInstallationPage final : public WizardPage
{
    Q_OBJECT

public:
    TesselInstallationPage(Wizard *wizard, RefPtr<Session> session);
    ~TesselInstallationPage() override;

    void initializePage() override;
    bool validatePage() override;
    bool isFinishEnabled() override;
    bool isCancelEnabled() override;
    bool isBackEnabled() override;
    void finish() override;
    void back() override;

public slots:
    void saveData();

private slots:
    void on_rbRoot_toggled();
    void on_txtSCI_textChanged();

private:
    std::unique_ptr<Ui::TesselInstallationPageClass> m_ui;
    RefPtr<Session> m_session;
    bool m_complete = true;
};
