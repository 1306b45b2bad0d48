#pragma once

#include <QDialog>

#include <memory>

namespace Ui
{
class InitialDialogClass;
}
class ThePeople;

// The first window: asks whether to send the report, with optional contact data.
// Send hides it and shows the status window, which starts the report; Don't Send
// (like its close control) closes it, which ends the program with nothing sent.
class InitialDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit InitialDialog(ThePeople *people);
    ~InitialDialog() override;

    QString fullName() const;
    QString emailAddress() const;
    QString application() const;
    QString description() const;

private slots:
    void on_btnSendViaEmail_clicked();
    void on_btnDontSend_clicked();

private:
    std::unique_ptr<Ui::InitialDialogClass> m_ui;
    ThePeople *m_people;
};
