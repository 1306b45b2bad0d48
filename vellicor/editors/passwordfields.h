#pragma once

#include <QObject>
#include <QString>

class EditWidget;
class QCheckBox;
class QLineEdit;
class QWidget;

// The password, confirmation and Share Password widgets of one editor, with the
// rules they share: showing a stored password, comparing the two fields, asking
// before a password becomes readable by every user of the machine, protecting it
// for storage and wiping the clear copies. A stored password that cannot be
// unprotected (another user's, or damaged) is kept as it is unless the user types
// a new one. Messages are shown with the owner as parent and its window title.
// Owned by the editor (as a child object); GUI thread only.
class PasswordFields final : public QObject
{
    Q_OBJECT

public:
    PasswordFields(QLineEdit *password, QLineEdit *confirmation, QCheckBox *share,
        const QString &description, QWidget *owner);
    ~PasswordFields() override;

    // Reports the user's edits of the three widgets as changes of editor.
    void connectEdits(EditWidget *editor) const;

    // Shows the stored password (Base64 of a protected blob) and its scope.
    void load(const QString &storedPassword, bool storedShared);
    // Wipes and empties the fields, unticks Share and forgets the stored password.
    void clear();
    // The confirmation check and the question about sharing; false after a message.
    bool check();
    // What to store: the Base64 blob (empty for no password) and its scope. False,
    // after the message "Unable to encrypt password.", when protection fails.
    bool store(QString *storedPassword, bool *storedShared);
    // store() into the Password and PasswordIsShared of settings.
    template <typename Settings> bool storeInto(Settings &settings);

    // True while the fields do not show a stored password.
    bool passwordFlag() const { return m_flag; }
    // True when the user typed into either password field since loading.
    bool typed() const { return m_typed; }

private:
    QLineEdit *m_password;
    QLineEdit *m_confirmation;
    QCheckBox *m_share;
    QString m_description;
    int m_passwordLimit;
    int m_confirmationLimit;
    QWidget *m_owner;
    QString m_storedPassword;
    bool m_storedShared = false;
    bool m_unreadable = false;
    bool m_flag = true;
    bool m_typed = false;
};

template <typename Settings> bool PasswordFields::storeInto(Settings &settings)
{
    QString password;
    bool shared = false;
    if (!store(&password, &shared))
        return false;
    settings.setPassword(password);
    settings.setPasswordIsShared(shared);
    return true;
}

// Overwrites the clear text of s with zeros where s holds it alone.
void wipeText(QString &s);
void wipeBytes(QByteArray &bytes);
