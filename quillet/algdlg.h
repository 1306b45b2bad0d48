#pragma once

#include <QDialog>

#include <memory>

namespace Ui
{
class AlgDlgClass;
}

namespace Halvern
{

// Asks whether to use an algorithm below the configured warning threshold. Accept is
// the yes answer; Decline, Escape and the close button are no.
class AlgDlg final : public QDialog
{
    Q_OBJECT

public:
    explicit AlgDlg(QWidget *parent = nullptr);
    ~AlgDlg() override;

    void setValues(QString use, QString algorithm);

private:
    std::unique_ptr<Ui::AlgDlgClass> ui;
};

} // namespace Halvern
