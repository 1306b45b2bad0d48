#pragma once

#include <QString>
#include <QWidget>

#include <initializer_list>
#include <utility>

class QLabel;

class Wizard;

// Base of the pages a Wizard shows one at a time. The page alone decides which of
// the wizard's buttons are enabled and what each does; it moves the wizard by
// calling Wizard::setCurrentPage. A child of its wizard, destroyed with it.
class WizardPage : public QWidget
{
    Q_OBJECT

public:
    explicit WizardPage(Wizard *wizard);
    ~WizardPage() override;

    // Called each time the page becomes current; loads the page's fields.
    virtual void initializePage();
    // Called before Next and Finish act; false keeps the page, after the page has
    // said why.
    virtual bool validatePage();
    virtual bool isFinishEnabled();
    virtual bool isCancelEnabled();
    virtual bool isNextEnabled();
    virtual bool isBackEnabled();
    // Asked before finish(); false, after the page has said why, keeps the wizard open.
    virtual bool canFinish();
    virtual void finish();
    virtual void cancel();
    virtual void next();
    virtual void back();

signals:
    // One of the button states may have changed.
    void stateChanged();

protected:
    Wizard *wizard() const { return m_wizard; }

    // The invalid-input message for the labels of the texts that a connection file
    // cannot hold; true when every text can be stored.
    bool checkStorableTexts(std::initializer_list<std::pair<QLabel *, QString>> fields);

private:
    Wizard *m_wizard;
};
