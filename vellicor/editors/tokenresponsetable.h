#pragma once

#include "vellicor/model/settingsfield.h"

#include <QLineEdit>
#include <QObject>

class EditWidget;
class QLabel;
class QAbstractButton;
class QTreeWidget;
class QTreeWidgetItem;

// The chat script of the rlogin and telnet editors: the three token fields and the
// ordered table of token/response pairs with its New, Edit, Delete, Up and Down
// buttons, found in the editor's form by their object names. Pairs keep their order
// and duplicates; texts are kept as typed. Only a click on a row, New, a changed Edit
// and the moves recompute the buttons. Changes made through the buttons are reported
// as changes of the editor. A child of the editor; GUI thread only.
class TokenResponseTable final : public QObject
{
    Q_OBJECT

public:
    TokenResponseTable(QWidget *form, EditWidget *editor);

    template <typename Settings> void load(const Settings &settings);
    template <typename Settings> void save(Settings &settings) const;
    // Empties the token fields and the table; the buttons stay as they are.
    void clear();
    // Adds the label of each token field, and of the table, that holds a character a
    // connection file cannot hold.
    void requireStorable(QList<QLabel *> &invalid) const;

    QLineEdit *loginTokens() const { return m_loginTokens; }
    QLineEdit *passwordTokens() const { return m_passwordTokens; }
    QLineEdit *promptTokens() const { return m_promptTokens; }

public slots:
    // Edit and Delete for a row, Up and Down where it can move; all four off without.
    void rowClicked(QTreeWidgetItem *item);
    void newPair();
    void editPair();
    void deletePair();
    void moveUp();
    void moveDown();
    void enableTokenResponseButtons(bool enable);

private:
    void loadTexts(const QString &login, const QString &password, const QString &prompt,
        const TokenResponsePairs &pairs);
    TokenResponsePairs pairs() const;
    void appendRow(const QString &token, const QString &response);
    bool runDialog(QString &token, QString &response);
    void makeCurrent(QTreeWidgetItem *item);
    void move(int by);

    EditWidget *m_editor;
    QLineEdit *m_loginTokens;
    QLineEdit *m_passwordTokens;
    QLineEdit *m_promptTokens;
    QTreeWidget *m_table;
    QAbstractButton *m_up;
    QAbstractButton *m_down;
    QAbstractButton *m_new;
    QAbstractButton *m_edit;
    QAbstractButton *m_delete;
};

template <typename Settings> void TokenResponseTable::load(const Settings &settings)
{
    loadTexts(settings.loginTokens(), settings.passwordTokens(), settings.promptTokens(),
        settings.tokenResponsePairs());
}

template <typename Settings> void TokenResponseTable::save(Settings &settings) const
{
    settings.setLoginTokens(m_loginTokens->text());
    settings.setPasswordTokens(m_passwordTokens->text());
    settings.setPromptTokens(m_promptTokens->text());
    settings.setTokenResponsePairs(pairs());
}
