/*
 * Finds the fields that connection editors share and fills, clears, checks and watches them. Each
 * one may be missing from a form, so its pointer is tested before use. The length limits are read
 * once at construction; loading may raise a field's limit for a long stored text, and clearing
 * puts it back. Signals are chosen so that only the user's actions reach the editor as changes.
 */
#include "commonfields.h"

#include "editorsupport.h"
#include "editwidget.h"

// findChild() gives null for a field the form lacks. The limits depend on name and login being set
// already, so those members must stay declared before them.
CommonFields::CommonFields(QWidget *form)
    : name(form->findChild<QLineEdit *>(QStringLiteral("txtSessionName")))
    , host(form->findChild<QLineEdit *>(QStringLiteral("txtHost")))
    , login(form->findChild<QLineEdit *>(QStringLiteral("txtLogin")))
    , command(form->findChild<QPlainTextEdit *>(QStringLiteral("txtCommand")))
    , showStatus(form->findChild<QCheckBox *>(QStringLiteral("chkShowStatus")))
    , newInstance(form->findChild<QComboBox *>(QStringLiteral("cboStartNewInstance")))
    , windowMode(form->findChild<QComboBox *>(QStringLiteral("cboWindowMode")))
    , m_nameLimit(name ? name->maxLength() : 0)
    , m_loginLimit(login ? login->maxLength() : 0)
{
    if (newInstance)
        EditorSupport::fillNewInstance(newInstance);
    if (windowMode)
        EditorSupport::fillWindowMode(windowMode);
}

void CommonFields::connectEdits(EditWidget *editor) const
{
    using Text = void (EditWidget::*)(const QString &);
    for (QLineEdit *edit : { name, host, login }) {
        if (edit)
            QObject::connect(edit, &QLineEdit::textEdited, editor, Text(&EditWidget::dataChanged));
    }
    // The editor sets the command quietly, so every change left is the user's.
    if (command)
        QObject::connect(
            command, &QPlainTextEdit::textChanged, editor, qOverload<>(&EditWidget::dataChanged));
    // activated and, below, clicked come from the user alone; setting an index or a check from
    // code does not emit them.
    for (QComboBox *combo : { newInstance, windowMode }) {
        if (combo)
            QObject::connect(
                combo, &QComboBox::activated, editor, qOverload<int>(&EditWidget::dataChanged));
    }
    if (showStatus)
        QObject::connect(
            showStatus, &QCheckBox::clicked, editor, qOverload<bool>(&EditWidget::dataChanged));
}

// The part of load() that does not depend on the settings type. A settings class without a host,
// login or command leaves that text empty here.
void CommonFields::loadTexts(const Session &session, const QString &hostText,
    const QString &loginText, const QString &commandText, bool status)
{
    if (name)
        EditorSupport::setTextWhole(name, session.name(), m_nameLimit);
    if (host)
        host->setText(hostText);
    if (login)
        EditorSupport::setTextWhole(login, loginText, m_loginLimit);
    if (command)
        EditorSupport::setPlainTextQuietly(command, commandText);
    if (showStatus)
        showStatus->setChecked(status);
    if (newInstance)
        EditorSupport::selectByData(newInstance, session.newInstance());
    // A stored value that matches no entry leaves the box without a selection.
    if (windowMode)
        EditorSupport::selectByData(windowMode, session.windowMode());
}

void CommonFields::clear()
{
    for (QLineEdit *edit : { name, host, login }) {
        if (edit)
            edit->clear();
    }
    // Undoes a limit raised for a long stored text, which would otherwise stay in force for the
    // next entry.
    if (name)
        EditorSupport::resetLimit(name, m_nameLimit);
    if (login)
        EditorSupport::resetLimit(login, m_loginLimit);
    if (command)
        EditorSupport::setPlainTextQuietly(command, QString());
    // Always unchecked here; an editor with another default sets it afterwards, as
    // CommandEditWidget::clearData() does.
    if (showStatus)
        showStatus->setChecked(false);
    if (newInstance)
        newInstance->setCurrentIndex(0);
    if (windowMode)
        windowMode->setCurrentIndex(0);
}

void CommonFields::requireStorable(QList<QLabel *> &invalid, QWidget *form) const
{
    // Each label is the field's buddy by name: "txt" or "lbl" plus the same word,
    // except the host and connection names, whose labels differ by form.
    const std::pair<QWidget *, const char *> fields[] = {
        { name, "lblSessionName" },
        { host, form->findChild<QLabel *>(QStringLiteral("lblHostName")) ? "lblHostName" : "lblHost" },
        { login, "lblLogin" },
        { command, "lblCommand" },
    };
    // qobject_cast gives null for a missing field, so it is skipped, as is a field without its
    // label. The "::" is needed because the member function of the same name hides the free ones.
    for (const auto &[field, labelName] : fields) {
        auto *label = form->findChild<QLabel *>(QString::fromLatin1(labelName));
        if (auto *line = qobject_cast<QLineEdit *>(field); line && label)
            ::requireStorable(invalid, line, label);
        else if (auto *plain = qobject_cast<QPlainTextEdit *>(field); plain && label)
            ::requireStorable(invalid, plain, label);
    }
}

void requireStorable(QList<QLabel *> &invalid, const QLineEdit *edit, QLabel *label)
{
    EditWidget::checkStorableText(invalid, label, edit->text());
}

void requireStorable(QList<QLabel *> &invalid, const QPlainTextEdit *edit, QLabel *label)
{
    EditWidget::checkStorableText(invalid, label, edit->toPlainText());
}

void requireText(QList<QLabel *> &invalid, const QLineEdit *edit, QLabel *label)
{
    if (edit->text().isEmpty())
        invalid << label;
}

void requireText(QList<QLabel *> &invalid, const QPlainTextEdit *edit, QLabel *label)
{
    if (edit->toPlainText().isEmpty())
        invalid << label;
}
