#pragma once

#include "settingstab.h"

#include <memory>

struct NetworkValues;

namespace Ui {
class NetworkFormClass;
}

// The Network tab: how the X server finds the display address it gives to remote
// hosts, the base display number and sound with its host authorisation. Edits the
// store's NetworkValues in place. A stored address mode without a button of its own
// (netmask) is kept unless the user picks a mode.
class NetworkForm final : public SettingsTab
{
    Q_OBJECT

public:
    explicit NetworkForm(NetworkValues *values, QWidget *parent = nullptr);
    ~NetworkForm() override;

    bool saveState() override;
    bool isFormChanged() const override;

public slots:
    void setData() override;

private slots:
    void checkFormChangedHelper(int);
    void checkFormChangedHelper(const QString &);
    void on_sbDisplayNumber_valueChanged(int number);

private:
    std::unique_ptr<Ui::NetworkFormClass> m_ui;
    NetworkValues *m_values;
    QString m_portTemplate;
    // The stored address mode has no button and the user has not picked one.
    bool m_keepAddressMode = false;
};
