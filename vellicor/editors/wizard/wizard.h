#pragma once

#include <QDialog>

#include <memory>

namespace Ui
{
class WizardClass;
}
class WizardPage;

// A page-by-page dialog: Back, Next, Cancel and Finish below the current page. It
// only wires the buttons to the page shown and keeps their states current; order
// and history are the pages' business. Escape and the close button reject without
// asking the page. Pages are children of the wizard; a page not shown stays, hidden,
// so a wizard run again reopens where it closed. GUI thread only.
class Wizard : public QDialog
{
    Q_OBJECT

public:
    explicit Wizard(QWidget *parent = nullptr);
    ~Wizard() override;

    // The page of an index; null when there is none.
    virtual WizardPage *page(int index);
    // Shows the page of index (again, when it is current); nothing for no page.
    virtual void setCurrentPage(int index);

    WizardPage *currentPage() const { return m_currentPage; }

private slots:
    void stateChanged();
    void on_btnFinish_clicked();
    void on_btnCancel_clicked();
    void on_btnNext_clicked();
    void on_btnBack_clicked();

private:
    void install(WizardPage *page);

    std::unique_ptr<Ui::WizardClass> m_ui;
    WizardPage *m_currentPage = nullptr;
};
