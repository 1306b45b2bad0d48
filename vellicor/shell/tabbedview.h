#pragma once

#include "vellicor/store/mediator.h"

#include <QList>
#include <QWidget>

#include <memory>

class ConfigMediator;
class FontForm;
class InputForm;
class NetworkForm;
class SecurityForm;
class SessionsForm;
class SettingsTab;
class UserOptionsMediator;
class WindowForm;

namespace Ui {
class TabbedViewClass;
}

// The main window of Vellicor: the settings tabs above OK, Cancel, Apply and Help.
// Ties each tab to the server configuration store: a tab's change enables Apply, its
// save makes the store write the file, its reset asks the store to reset its group,
// and a change of the store's values reloads the tabs of the changed groups. Leaving
// a changed tab asks whether to save it. The stores are not owned and outlive the
// window. GUI thread only.
class TabbedView final : public QWidget
{
    Q_OBJECT

public:
    TabbedView(ConfigMediator *config, UserOptionsMediator *options, QWidget *parent = nullptr);
    ~TabbedView() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // The tabs in their order on the window.
    QList<SettingsTab *> tabs() const;
    SessionsForm *sessionsForm() const { return m_sessionsForm; }
    WindowForm *windowForm() const { return m_windowForm; }
    NetworkForm *networkForm() const { return m_networkForm; }
    InputForm *inputForm() const { return m_inputForm; }
    FontForm *fontForm() const { return m_fontForm; }
    SecurityForm *securityForm() const { return m_securityForm; }

    // The help topic of a tab, as the help file names it ("%1_en.chm::/…").
    QString helpTopic(SettingsTab *tab) const;

signals:
    void resetToDefaults(Mediator::StateTypes stateType);
    void resetToDefaults();

public slots:
    // Opens the wizard for a new connection on the Connections tab.
    void openNewSession();

private slots:
    void on_btnOkay_clicked();
    void on_btnCancel_clicked();
    void on_btnApply_clicked();
    void on_btnHelp_clicked();
    void resetToDefaultsHelper();
    void setDataHelper(Mediator::StateTypes groups);
    void promptForSave(int index);
    void updateApply();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    struct Page
    {
        SettingsTab *tab;
        Mediator::StateTypes group;
        QString helpTopic;
    };

    void addPage(SettingsTab *tab, Mediator::StateTypes group, const QString &text,
                 const QString &icon, const QString &topic);
    SettingsTab *currentTab() const;
    const Page *pageOf(const QObject *tab) const;
    void setReloadFlags(bool reload);
    bool saveCurrentTab(SettingsTab *tab);
    bool isGroupSaved(Mediator::StateTypes group) const;
    void askAboutOpenEditors();

    std::unique_ptr<Ui::TabbedViewClass> m_ui;
    ConfigMediator *m_config;
    QList<Page> m_pages;
    SessionsForm *m_sessionsForm = nullptr;
    WindowForm *m_windowForm = nullptr;
    NetworkForm *m_networkForm = nullptr;
    InputForm *m_inputForm = nullptr;
    FontForm *m_fontForm = nullptr;
    SecurityForm *m_securityForm = nullptr;
    bool m_guard = false;
    int m_currentTab = -1;
};
