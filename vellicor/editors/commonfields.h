#pragma once

#include "editorsupport.h"

#include "vellicor/model/session.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>

class EditWidget;

// The fields most connection editors share, found in the editor's form by their
// object names: txtSessionName, txtHost, txtLogin, txtCommand, chkShowStatus,
// cboStartNewInstance and cboWindowMode. A form without one of them simply lacks
// that field. Texts are saved trimmed; a limited field shows a longer stored text
// whole instead of cutting it. Owned by the editor as a member; GUI thread only.
class CommonFields final
{
public:
    CommonFields() = default;
    // Finds the fields in form (built already) and fills the combo boxes.
    explicit CommonFields(QWidget *form);

    // Reports the user's edits of these fields as changes of editor.
    void connectEdits(EditWidget *editor) const;

    template <typename Settings> void load(const Session &session, const Settings &settings);
    template <typename Settings> void save(Session &session, Settings &settings) const;
    void clear();
    // requireStorable for each of these texts that the form has, with its label.
    void requireStorable(QList<QLabel *> &invalid, QWidget *form) const;

    QLineEdit *name = nullptr;
    QLineEdit *host = nullptr;
    QLineEdit *login = nullptr;
    QPlainTextEdit *command = nullptr;
    QCheckBox *showStatus = nullptr;
    QComboBox *newInstance = nullptr;
    QComboBox *windowMode = nullptr;

private:
    void loadTexts(const Session &session, const QString &host, const QString &login,
        const QString &command, bool showStatus);

    int m_nameLimit = 0;
    int m_loginLimit = 0;
};

// Adds label to invalid when edit (a QLineEdit or QPlainTextEdit) holds no text at
// all; blanks count as text.
void requireText(QList<QLabel *> &invalid, const QLineEdit *edit, QLabel *label);
void requireText(QList<QLabel *> &invalid, const QPlainTextEdit *edit, QLabel *label);
// Adds label to invalid (once) when edit holds a character that a connection file
// cannot hold, such as a pasted escape sequence.
void requireStorable(QList<QLabel *> &invalid, const QLineEdit *edit, QLabel *label);
void requireStorable(QList<QLabel *> &invalid, const QPlainTextEdit *edit, QLabel *label);

template <typename Settings>
void CommonFields::load(const Session &session, const Settings &settings)
{
    QString hostText, loginText, commandText;
    bool status = false;
    if constexpr (requires { settings.host(); })
        hostText = settings.host();
    if constexpr (requires { settings.login(); })
        loginText = settings.login();
    if constexpr (requires { settings.command(); })
        commandText = settings.command();
    if constexpr (requires { settings.showStatus(); })
        status = settings.showStatus();
    loadTexts(session, hostText, loginText, commandText, status);
}

template <typename Settings> void CommonFields::save(Session &session, Settings &settings) const
{
    if (name)
        session.name() = name->text().trimmed();
    if constexpr (requires { settings.setHost(QString()); })
        settings.setHost(host->text().trimmed());
    if constexpr (requires { settings.setLogin(QString()); })
        settings.setLogin(login->text().trimmed());
    if constexpr (requires { settings.setCommand(QString()); })
        settings.setCommand(command->toPlainText().trimmed());
    if constexpr (requires { settings.setShowStatus(true); })
        settings.setShowStatus(showStatus->isChecked());
    if (newInstance)
        session.newInstance() = Session::NewInstance(EditorSupport::currentData(newInstance));
    if (windowMode)
        session.windowMode() = Session::WindowMode(EditorSupport::currentData(windowMode));
}
