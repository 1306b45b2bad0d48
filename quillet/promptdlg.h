#pragma once

#include <QDialog>

#include <memory>

namespace Ui
{
class PromptDlgClass;
}

namespace Halvern
{

// Any other question: shows the prompt and takes an answer that is never shown.
class PromptDlg final : public QDialog
{
    Q_OBJECT

public:
    explicit PromptDlg(QWidget *parent = nullptr);
    ~PromptDlg() override;

    void setPrompt(QString text);
    QString answer() const;

private:
    std::unique_ptr<Ui::PromptDlgClass> ui;
};

} // namespace Halvern
