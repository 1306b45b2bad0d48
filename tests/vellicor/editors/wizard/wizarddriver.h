#pragma once

#include "vellicor/editors/wizard/sessionwizard.h"
#include "vellicor/editors/wizard/wizardpage.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

// Drives a SessionWizard as a user would, through its widgets, by short steps:
//   "name=TEXT", "host=TEXT", "login=TEXT", "password=TEXT", "command=TEXT",
//   "target=TEXT", "startin=TEXT", "sci=TEXT" type into the field (after emptying it);
//   "type=TEXT" makes that item of the type list current; "pick=TEXT" chooses a
//   predefined command; "radio=NAME" clicks a radio button;
//   "next", "back", "finish", "cancel" click the button, which must be enabled;
//   "page=N" checks the page shown; "buttons=FCNB" checks the enabled buttons
//   (Finish, Cancel, Next, Back; "-" for none).
// Returns an empty text on success, else what went wrong.
class WizardDriver
{
public:
    explicit WizardDriver(SessionWizard &wizard)
        : m_wizard(wizard)
    {
    }

    int currentIndex() const
    {
        for (int index = 0; index < 8; ++index) {
            if (m_wizard.page(index) == m_wizard.currentPage())
                return index;
        }
        return -1;
    }

    QString enabledButtons() const
    {
        QString enabled;
        const std::pair<char, const char *> buttons[] = { { 'F', "btnFinish" },
            { 'C', "btnCancel" }, { 'N', "btnNext" }, { 'B', "btnBack" } };
        for (const auto &[letter, name] : buttons) {
            if (button(name)->isEnabled())
                enabled += QLatin1Char(letter);
        }
        return enabled.isEmpty() ? QStringLiteral("-") : enabled;
    }

    template <typename T> T *widget(const QString &name) const
    {
        return m_wizard.findChild<T *>(name);
    }

    QPushButton *button(const char *name) const
    {
        return m_wizard.findChild<QPushButton *>(QLatin1String(name));
    }

    QString run(const QStringList &steps)
    {
        for (const QString &step : steps) {
            const QString error = runStep(step);
            if (!error.isEmpty())
                return QStringLiteral("%1: %2").arg(step, error);
        }
        return {};
    }

private:
    QString runStep(const QString &step)
    {
        const qsizetype eq = step.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? step : step.left(eq);
        const QString value = eq < 0 ? QString() : step.mid(eq + 1);
        static const QMap<QString, QString> fields { { "name", "editName" }, { "host", "editHost" },
            { "login", "editLogin" }, { "password", "editPassword" }, { "command", "editCommand" },
            { "target", "txtTarget" }, { "startin", "txtStartIn" }, { "sci", "txtSCI" } };
        if (fields.contains(key)) {
            auto *edit = widget<QLineEdit>(fields.value(key));
            if (!edit || !edit->isVisible())
                return QStringLiteral("field not shown");
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Delete);
            // Key by key with its text, so that characters beyond Latin-1 type too.
            for (const QChar ch : value)
                QTest::sendKeyEvent(
                    QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
            return edit->text() == value ? QString() : QStringLiteral("typed text differs");
        }
        if (key == "type" || key == "pick") {
            auto *list = widget<QListWidget>(key == "type" ? "listType" : "listCommand");
            const auto items = list->findItems(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (items.isEmpty())
                return QStringLiteral("no such item");
            list->setCurrentItem(items.first());
            return {};
        }
        if (key == "radio") {
            auto *radio = widget<QRadioButton>(value);
            if (!radio)
                return QStringLiteral("no such radio button");
            radio->click();
            return {};
        }
        if (key == "page")
            return currentIndex() == value.toInt()
                ? QString()
                : QStringLiteral("page %1 shown").arg(currentIndex());
        if (key == "buttons")
            return enabledButtons() == value ? QString()
                                             : QStringLiteral("buttons %1").arg(enabledButtons());
        static const QMap<QString, const char *> buttons { { "next", "btnNext" },
            { "back", "btnBack" }, { "finish", "btnFinish" }, { "cancel", "btnCancel" } };
        if (buttons.contains(key)) {
            QPushButton *b = button(buttons.value(key));
            if (!b->isEnabled())
                return QStringLiteral("button disabled");
            b->click();
            return {};
        }
        return QStringLiteral("unknown step");
    }

    SessionWizard &m_wizard;
};
