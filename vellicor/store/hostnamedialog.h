#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui
{
class HostNameDialogClass;
}

// Modal dialog asking for one host name, IPv4 or IPv6 address for the X server's
// list of admitted hosts. OK is enabled only for a complete name or address; Help
// and F1 only emit helpClicked(), the owner opens the topic. Owned by its parent,
// reused for every entry.
class HostNameDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit HostNameDialog(QWidget *parent = nullptr);
    ~HostNameDialog() override;

    QString hostName() const;
    void setHostName(const QString &name);

    // The accepted texts as whole-text patterns.
    static QString hostNamePattern();
    static QString ipv4Pattern();
    static QString ipv6Pattern();
    static QString hostAddressPattern();

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void helpClicked();

private slots:
    void on_btnOK_clicked();
    void on_btnCancel_clicked();
    void on_editHost_textChanged(const QString &text);

private:
    std::unique_ptr<Ui::HostNameDialogClass> m_ui;
};
