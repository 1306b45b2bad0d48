#pragma once

#include <QDialog>

#include <memory>

namespace Ui
{
class LogDlgClass;
}

namespace Halvern
{

// Asks whether to keep logging to a log file that exists, and whether to overwrite it.
class LogDlg final : public QDialog
{
    Q_OBJECT

public:
    explicit LogDlg(QWidget *parent = nullptr);
    ~LogDlg() override;

    void setLogFile(QString file);
    bool overwriteExisting() const;

private:
    std::unique_ptr<Ui::LogDlgClass> ui;
};

} // namespace Halvern
