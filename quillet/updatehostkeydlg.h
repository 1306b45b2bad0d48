#pragma once

#include <QDialog>

#include <memory>

namespace Ui
{
class UpdateHostKeyDlgClass;
}

namespace Halvern
{

// Asks whether to accept a host key that differs from the stored one, and whether to remember it.
class UpdateHostKeyDlg final : public QDialog
{
    Q_OBJECT

public:
    explicit UpdateHostKeyDlg(QWidget *parent = nullptr);
    ~UpdateHostKeyDlg() override;

    void setHostKey(QString host, QString key);
    bool isRememberChecked() const;

private:
    std::unique_ptr<Ui::UpdateHostKeyDlgClass> ui;
};

} // namespace Halvern
