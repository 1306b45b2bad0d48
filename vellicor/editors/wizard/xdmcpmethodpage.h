#pragma once

#include "wizardpage.h"

#include "vellicor/model/session.h"

#include <memory>

namespace Ui
{
class XdmcpMethodPageClass;
}

// Wizard page 4: how an XDMCP connection finds its display manager. Broadcast ends
// the wizard here; Query and Indirect go on to the host page. The choice is taken
// from the connection once, when the page is made, and kept between visits.
class XdmcpMethodPage final : public WizardPage
{
    Q_OBJECT

public:
    XdmcpMethodPage(Wizard *wizard, RefPtr<Session> session);
    ~XdmcpMethodPage() override;

    bool isFinishEnabled() override;
    bool isCancelEnabled() override;
    bool isNextEnabled() override;
    bool isBackEnabled() override;
    bool canFinish() override;
    void finish() override;
    void next() override;
    void back() override;

private slots:
    void on_rbQuery_toggled(bool checked);
    void on_rbIndirect_toggled(bool checked);
    void on_rbBroadcast_toggled(bool checked);
    void saveData();

private:
    std::unique_ptr<Ui::XdmcpMethodPageClass> m_ui;
    RefPtr<Session> m_session;
    bool m_nextEnabled = false;
    bool m_finishEnabled = false;
};
