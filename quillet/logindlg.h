#pragma once

#include <QDialog>

#include <memory>

class QPushButton;

namespace Ui
{
class LoginDlgClass;
}

namespace Halvern
{

// Asks for a login name, offering the name of the user running the program.
class LoginDlg final : public QDialog
{
    Q_OBJECT

public:
    explicit LoginDlg(QWidget *parent = nullptr);
    ~LoginDlg() override;

    QString userName() const;

protected:
    void changeEvent(QEvent *event) override;

private Q_SLOTS:
    void on_txtUserName_textChanged(const QString &text);

private:
    void fillUserName();

    std::unique_ptr<Ui::LoginDlgClass> ui;
    QPushButton *m_continue = nullptr;
};

} // namespace Halvern
