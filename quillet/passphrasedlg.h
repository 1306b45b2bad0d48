#pragma once

#include <QDialog>

#include <memory>

class QPushButton;

namespace Ui
{
class PassphraseDlgClass;
}

namespace Halvern
{

// Asks for the pass phrase of a key; the field never shows what is typed.
class PassphraseDlg final : public QDialog
{
    Q_OBJECT

public:
    explicit PassphraseDlg(QWidget *parent = nullptr);
    ~PassphraseDlg() override;

    void setKey(QString name);
    QString passphrase() const;

private Q_SLOTS:
    void on_txtPassphrase_textChanged(const QString &text);

private:
    std::unique_ptr<Ui::PassphraseDlgClass> ui;
    QPushButton *m_continue = nullptr;
};

} // namespace Halvern
