#pragma once

#include "settingstab.h"

#include <memory>

class HostNameDialog;
class QStringListModel;
struct SecurityValues;

namespace Ui {
class SecurityFormClass;
}

// The Security tab: the Xauthority cookie file, host access (all hosts or a list
// edited through HostNameDialog) and the prompt for other clients. Edits the store's
// SecurityValues in place; owns the host list model and the one host-name dialog.
class SecurityForm final : public SettingsTab
{
    Q_OBJECT

public:
    explicit SecurityForm(SecurityValues *values, QWidget *parent = nullptr);
    ~SecurityForm() override;

    bool saveState() override;
    bool isFormChanged() const override;

    // Made when first asked for: the tab shows it only on Add and Edit.
    HostNameDialog *hostNameDialog();

    // The help topic of the host-name dialog.
    static QString hostHelpTopic();

public slots:
    void setData() override;

private slots:
    void on_btnXauthBrowse_clicked();
    void on_rbHostAllowList_toggled(bool on);
    void on_btnHostAdd_clicked();
    void on_btnHostEdit_clicked();
    void on_btnHostRemove_clicked();
    void modelChanged();
    void setButtonStates();
    void checkFormChangedHelper(const QString &);
    void openHelp();

private:
    std::unique_ptr<Ui::SecurityFormClass> m_ui;
    QStringListModel *m_model;
    HostNameDialog *m_hostDialog = nullptr;
    SecurityValues *m_values;
};
