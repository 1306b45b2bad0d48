#pragma once

#include <QDialog>

#include <memory>

namespace Ui
{
class StoreHostKeyDlgClass;
}

namespace Halvern
{

// Asks whether to accept a host key that is not stored yet, and whether to remember it.
class StoreHostKeyDlg final : public QDialog
{
    Q_OBJECT

public:
    explicit StoreHostKeyDlg(QWidget *parent = nullptr);
    ~StoreHostKeyDlg() override;

    void setHostKey(QString host, QString key);
    bool isRememberChecked() const;

private:
    std::unique_ptr<Ui::StoreHostKeyDlgClass> ui;
};

} // namespace Halvern
