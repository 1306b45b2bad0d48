#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class QIntValidator;

namespace Ui {
class FontServerDialogClass;
}

// Asks for one font server, host name and TCP port, and owns the text form of a font
// path entry that names a server: "tcp/host:port". OK needs a host and a port from
// 1 to 65535. Owned by its parent, reused for every server entry. GUI thread only.
class FontServerDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit FontServerDialog(QWidget *parent = nullptr);
    ~FontServerDialog() override;

    // Fills both fields from an entry; an entry that is no server gives an empty host
    // and the port 7100.
    void setFontServer(const QString &entry);
    QString fontServer() const;

private slots:
    void on_editHostName_textChanged(const QString &text);
    void on_editPort_textChanged(const QString &text);
    void on_btnOkay_clicked();
    void on_btnCancel_clicked();

private:
    void updateOkay();

    std::unique_ptr<Ui::FontServerDialogClass> m_ui;
    QIntValidator *m_portValidator;
};
