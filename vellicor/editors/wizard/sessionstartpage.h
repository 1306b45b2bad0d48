#pragma once

#include "wizardpage.h"

#include "vellicor/model/session.h"

#include <memory>

namespace Ui
{
class SessionStartPageClass;
}
class QListWidgetItem;

// First page of the connection wizard: the connection's name and type. Types whose
// program is missing from the application folder are not offered; the less common
// ones wait behind "More...". Next converts the connection to the chosen type.
class SessionStartPage final : public WizardPage
{
    Q_OBJECT

public:
    SessionStartPage(Wizard *wizard, RefPtr<Session> session);
    ~SessionStartPage() override;

    void initializePage() override;
    bool validatePage() override;
    bool isCancelEnabled() override;
    bool isNextEnabled() override;
    void next() override;

private slots:
    void on_editName_textChanged(const QString &text);
    void on_listType_currentItemChanged(QListWidgetItem *item);
    void on_listType_itemDoubleClicked(QListWidgetItem *item);

private:
    void showGroup(int group, bool shown);

    std::unique_ptr<Ui::SessionStartPageClass> m_ui;
    RefPtr<Session> m_session;
    bool m_complete = false;
};
