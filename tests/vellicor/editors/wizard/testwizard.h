#pragma once

#include "vellicor/editors/wizard/wizard.h"
#include "vellicor/editors/wizard/wizardpage.h"

#include <QList>
#include <QStringList>

#include <functional>

// A page whose button states the test sets, and that records what the wizard asks
// of it in a log shared with its wizard.
class TestPage final : public WizardPage
{
    Q_OBJECT

public:
    TestPage(Wizard *wizard, QString name, QStringList *log)
        : WizardPage(wizard)
        , m_name(std::move(name))
        , m_log(log)
    {
    }

    bool finishEnabled = false;
    bool cancelEnabled = false;
    bool nextEnabled = false;
    bool backEnabled = false;
    int initialized = 0;
    // Runs inside initializePage, to look at the wizard at that moment.
    std::function<void()> onInitialize;

    void setStates(bool finish, bool cancel, bool next, bool back)
    {
        finishEnabled = finish;
        cancelEnabled = cancel;
        nextEnabled = next;
        backEnabled = back;
        emit stateChanged();
    }

    void initializePage() override
    {
        ++initialized;
        m_log->append(m_name + QStringLiteral(":initialize"));
        if (onInitialize)
            onInitialize();
    }
    bool isFinishEnabled() override { return finishEnabled; }
    bool isCancelEnabled() override { return cancelEnabled; }
    bool isNextEnabled() override { return nextEnabled; }
    bool isBackEnabled() override { return backEnabled; }
    void finish() override { m_log->append(m_name + QStringLiteral(":finish")); }
    void cancel() override { m_log->append(m_name + QStringLiteral(":cancel")); }
    void next() override { m_log->append(m_name + QStringLiteral(":next")); }
    void back() override { m_log->append(m_name + QStringLiteral(":back")); }

private:
    QString m_name;
    QStringList *m_log;
};

// A wizard with two test pages, or none.
class TestWizard final : public Wizard
{
    Q_OBJECT

public:
    explicit TestWizard(bool withPages)
    {
        if (withPages) {
            m_pages.append(new TestPage(this, QStringLiteral("first"), &log));
            m_pages.append(new TestPage(this, QStringLiteral("second"), &log));
        }
    }

    WizardPage *page(int index) override { return m_pages.value(index); }
    TestPage *testPage(int index) const { return m_pages.value(index); }

    QStringList log;

private:
    QList<TestPage *> m_pages;
};
