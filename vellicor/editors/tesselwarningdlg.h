#pragma once

#include <QDialog>
#include <QUrl>

#include <memory>

namespace Ui
{
class TesselWarningDlgClass;
}

namespace Corvane
{

// The warning shown before a remote-desktop connection is set up: such
// connections need a supported host with the server component installed. Its
// link opens the support page; "Never show this again" is written by
// TesselWarningDlgSaver when the user presses OK. Not modal; GUI thread.
class TesselWarningDlg final : public QDialog
{
    Q_OBJECT

public:
    explicit TesselWarningDlg(QWidget *parent = nullptr);
    ~TesselWarningDlg() override;

    bool neverShowAgain() const;

    // The support page, built from the site's address; empty unless it is https.
    static QUrl supportPage();

private slots:
    void on_lblMsg_linkActivated(const QString &link);
    void on_btnOk_clicked();

private:
    std::unique_ptr<Ui::TesselWarningDlgClass> m_ui;
};

} // namespace Corvane
