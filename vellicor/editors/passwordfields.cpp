/*
 * Moves a password between its stored form and two line edits, and wipes the clear copies it makes
 * on the way. load decodes and unprotects the stored text and remembers it with its scope; check
 * and store later compare the widgets with that memory. The shared state is m_typed, set by the
 * user's typing alone, and m_unreadable, set when unprotecting failed. An editor calls check
 * before store, since store neither compares the two fields nor asks about sharing.
 */
#include "passwordfields.h"

#include "editorsupport.h"
#include "editwidget.h"

#include "platform/dataprotection.h"
#include "vellicor/store/tmessagebox.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>

#include <cstring>

void wipeText(QString &s)
{
    // explicit_bzero is used because a compiler may drop a plain memset on memory that is not read
    // again. The length is in bytes: 8 characters of 2 bytes each clear 16. An empty string is
    // skipped, as it has nothing to overwrite.
    if (!s.isEmpty())
        explicit_bzero(s.data(), size_t(s.size()) * sizeof(QChar));
    s.clear();
}

void wipeBytes(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        explicit_bzero(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

// The length limits are read here, before load can raise them for a long stored password, so that
// clear can restore the original values.
PasswordFields::PasswordFields(QLineEdit *password, QLineEdit *confirmation, QCheckBox *share,
    const QString &description, QWidget *owner)
    : QObject(owner)
    , m_password(password)
    , m_confirmation(confirmation)
    , m_share(share)
    , m_description(description)
    , m_passwordLimit(password->maxLength())
    , m_confirmationLimit(confirmation->maxLength())
    , m_owner(owner)
{
    // textEdited fires for the user's typing but not for setText, so filling or clearing the
    // fields from code leaves m_typed alone.
    connect(m_password, &QLineEdit::textEdited, this, [this] { m_typed = true; });
    connect(m_confirmation, &QLineEdit::textEdited, this, [this] { m_typed = true; });
}

PasswordFields::~PasswordFields() = default;

void PasswordFields::connectEdits(EditWidget *editor) const
{
    using Text = void (EditWidget::*)(const QString &);
    // The Text type picks the QString overload among the dataChanged functions. As with
    // textEdited, clicked is not emitted by setChecked, so load and clear do not mark the editor
    // as changed.
    for (QLineEdit *edit : { m_password, m_confirmation })
        connect(edit, &QLineEdit::textEdited, editor, Text(&EditWidget::dataChanged));
    connect(m_share, &QCheckBox::clicked, editor, qOverload<bool>(&EditWidget::dataChanged));
}

void PasswordFields::load(const QString &storedPassword, bool storedShared)
{
    // Stays true on the early returns below and becomes false only once the fields show the stored
    // password.
    m_flag = true;
    m_typed = false;
    m_storedPassword = storedPassword;
    m_storedShared = storedShared;
    m_unreadable = false;
    m_share->setChecked(storedShared);
    // Neither early return touches the two fields, so they must have been emptied with clear()
    // beforehand.
    if (storedPassword.isEmpty())
        return;
    QByteArray clear;
    QString description;
    const QByteArray blob = QByteArray::fromBase64(storedPassword.toLatin1());
    // Text that decodes to nothing is treated like a blob that cannot be unprotected: the fields
    // stay empty, and store later returns the remembered text.
    if (blob.isEmpty() || !unprotectData(blob, &clear, &description)) {
        m_unreadable = true;
        return;
    }
    QString text = QString::fromUtf8(clear);
    // A field's length limit must not cut a stored password: it would save back cut.
    EditorSupport::setTextWhole(m_password, text, m_passwordLimit);
    EditorSupport::setTextWhole(m_confirmation, text, m_confirmationLimit);
    wipeText(text);
    wipeBytes(clear);
    m_flag = false;
}

void PasswordFields::clear()
{
    // The texts are taken out before the fields are emptied, because afterwards there would be
    // nothing left to wipe.
    QString password = m_password->text();
    QString confirmation = m_confirmation->text();
    m_password->clear();
    m_confirmation->clear();
    EditorSupport::resetLimit(m_password, m_passwordLimit);
    EditorSupport::resetLimit(m_confirmation, m_confirmationLimit);
    wipeText(password);
    wipeText(confirmation);
    m_share->setChecked(false);
    m_storedPassword.clear();
    m_storedShared = false;
    m_unreadable = false;
    m_flag = true;
    m_typed = false;
}

bool PasswordFields::check()
{
    QString password = m_password->text();
    QString confirmation = m_confirmation->text();
    // The results are kept as two flags so that both clear copies can be wiped before a message
    // box opens and waits for the user.
    const bool same = password == confirmation;
    const bool empty = password.isEmpty();
    wipeText(password);
    wipeText(confirmation);
    if (!same) {
        TMessageBox::message(true, m_owner, m_owner->windowTitle(),
            tr("Password and Confirm Password fields do not match."), 3, QMessageBox::Ok);
        return false;
    }
    // Ask whenever this save would newly hand a password to every user: a new or
    // retyped one, or a stored one that was protected for this user only.
    const bool alreadyShared = m_storedShared && !m_storedPassword.isEmpty() && !m_typed;
    if (m_share->isChecked() && !empty && !alreadyShared) {
        const int answer = TMessageBox::message(true, m_owner, m_owner->windowTitle(),
            tr("You are about to save a password that will be accessible to all users on the "
               "local machine.\n\nWould you like to continue saving the connection?"),
            2, QMessageBox::Yes,
            QMessageBox::No | TMessageBox::DefaultFlag | TMessageBox::EscapeFlag);
        return answer == QMessageBox::Yes;
    }
    return true;
}

bool PasswordFields::store(QString *storedPassword, bool *storedShared)
{
    // A password this user cannot read stays as it was unless a new one was typed.
    if (m_unreadable && !m_typed) {
        *storedPassword = m_storedPassword;
        *storedShared = m_storedShared;
        // The Share box is ignored here, because the blob cannot be protected for another scope
        // without its clear text.
        return true;
    }
    const bool shared = m_share->isChecked();
    QString text = m_password->text();
    // Blanks alone count as no password, while the chosen scope is still stored. Trimming serves
    // this test only: a password with blanks around it is protected with them.
    if (text.trimmed().isEmpty()) {
        wipeText(text);
        storedPassword->clear();
        *storedShared = shared;
        return true;
    }
    QByteArray clear = text.toUtf8();
    wipeText(text);
    QByteArray blob;
    QString why;
    const bool ok = protectData(clear, m_description, &blob, shared, &why);
    // Wiped before the result is examined, so the success and failure paths are both covered.
    wipeBytes(clear);
    if (!ok) {
        TMessageBox::messageWithDetails(true, m_owner, m_owner->windowTitle(),
            tr("Unable to encrypt password."), why, 3,
            QMessageBox::Ok | TMessageBox::DefaultFlag | TMessageBox::EscapeFlag);
        // The output arguments have not been written at this point, so storeInto leaves the
        // settings as they were.
        return false;
    }
    *storedPassword = QString::fromLatin1(blob.toBase64());
    *storedShared = shared;
    return true;
}
