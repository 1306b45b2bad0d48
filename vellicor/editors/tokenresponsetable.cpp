/*
 * Drives three line edits and a table of string pairs that live in an editor's form. The tree
 * widget's rows are the only store of the pairs, so their order on screen is the order pairs()
 * returns. New, a changed edit and a move all end in makeCurrent, which selects the row, updates
 * the buttons and reports the change; deletion reports it directly. Edit, delete and move act on
 * the tree's current item.
 */
#include "tokenresponsetable.h"

#include "commonfields.h"
#include "editwidget.h"
#include "tokeneditdialog.h"

#include "vellicor/store/tmessagebox.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QTreeWidget>

// The widgets are looked up by object name and used at once, so the form's setupUi must have run
// before.
TokenResponseTable::TokenResponseTable(QWidget *form, EditWidget *editor)
    : QObject(editor)
    , m_editor(editor)
    , m_loginTokens(form->findChild<QLineEdit *>(QStringLiteral("txtLoginTokens")))
    , m_passwordTokens(form->findChild<QLineEdit *>(QStringLiteral("txtPasswordTokens")))
    , m_promptTokens(form->findChild<QLineEdit *>(QStringLiteral("txtPromptTokens")))
    , m_table(form->findChild<QTreeWidget *>(QStringLiteral("twTokens")))
    , m_up(form->findChild<QAbstractButton *>(QStringLiteral("btnUp")))
    , m_down(form->findChild<QAbstractButton *>(QStringLiteral("btnDown")))
    , m_new(form->findChild<QAbstractButton *>(QStringLiteral("btnNew")))
    , m_edit(form->findChild<QAbstractButton *>(QStringLiteral("btnEdit")))
    , m_delete(form->findChild<QAbstractButton *>(QStringLiteral("btnDelete")))
{
    m_table->setHeaderLabels({ tr("Tokens"), tr("Response") });
    // No row is chosen yet. New is not among these buttons and stays usable.
    enableTokenResponseButtons(false);
    connect(m_table, &QTreeWidget::itemClicked, this, &TokenResponseTable::rowClicked);
    connect(m_new, &QAbstractButton::clicked, this, &TokenResponseTable::newPair);
    connect(m_edit, &QAbstractButton::clicked, this, &TokenResponseTable::editPair);
    connect(m_delete, &QAbstractButton::clicked, this, &TokenResponseTable::deletePair);
    connect(m_up, &QAbstractButton::clicked, this, &TokenResponseTable::moveUp);
    connect(m_down, &QAbstractButton::clicked, this, &TokenResponseTable::moveDown);
    using Text = void (EditWidget::*)(const QString &);
    // textEdited ignores setText and clear, so loading or emptying the fields is not reported as a
    // change.
    for (QLineEdit *edit : { m_loginTokens, m_passwordTokens, m_promptTokens })
        connect(edit, &QLineEdit::textEdited, editor, Text(&EditWidget::dataChanged));
}

void TokenResponseTable::loadTexts(const QString &login, const QString &password,
    const QString &prompt, const TokenResponsePairs &pairs)
{
    m_loginTokens->setText(login);
    m_passwordTokens->setText(password);
    m_promptTokens->setText(prompt);
    // Rows are added after those already in the table; a second load needs clear() first to
    // replace them.
    for (const TokenResponsePair &pair : pairs)
        appendRow(pair.first, pair.second);
}

void TokenResponseTable::clear()
{
    m_loginTokens->clear();
    m_passwordTokens->clear();
    m_promptTokens->clear();
    m_table->clear();
}

void TokenResponseTable::requireStorable(QList<QLabel *> &invalid) const
{
    for (QLineEdit *edit : { m_loginTokens, m_passwordTokens, m_promptTokens }) {
        // The label's name comes from the field's: "txtLoginTokens" without its first three
        // characters gives "lblLoginTokens".
        auto *label = m_editor->findChild<QLabel *>(
            QStringLiteral("lbl") + edit->objectName().mid(3));
        // The leading :: reaches the free function, which this member of the same name would
        // otherwise hide.
        if (label)
            ::requireStorable(invalid, edit, label);
    }
}

TokenResponsePairs TokenResponseTable::pairs() const
{
    TokenResponsePairs result;
    for (int row = 0; row < m_table->topLevelItemCount(); ++row) {
        const QTreeWidgetItem *item = m_table->topLevelItem(row);
        result.append({ item->text(0), item->text(1) });
    }
    return result;
}

void TokenResponseTable::appendRow(const QString &token, const QString &response)
{
    // Passing the table as parent appends the item as the last row and gives the table ownership.
    auto *item = new QTreeWidgetItem(m_table, { token, response });
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
}

void TokenResponseTable::rowClicked(QTreeWidgetItem *item)
{
    if (!item) {
        enableTokenResponseButtons(false);
        return;
    }
    const int row = m_table->indexOfTopLevelItem(item);
    const int last = qMax(0, m_table->topLevelItemCount() - 1);
    m_edit->setEnabled(true);
    m_delete->setEnabled(true);
    // With three rows, row 0 can only go down, row 2 only up and row 1 both ways. A single row is
    // first and last at once, so both buttons go off.
    m_up->setEnabled(row != 0);
    m_down->setEnabled(row != last);
}

void TokenResponseTable::enableTokenResponseButtons(bool enable)
{
    for (QAbstractButton *button : { m_edit, m_delete, m_up, m_down })
        button->setEnabled(enable);
}

// Blocks until the dialog closes. Callers pass local strings, so the table stays as it was until
// they copy the result into it.
bool TokenResponseTable::runDialog(QString &token, QString &response)
{
    TokenEditDialog dialog(token, response, m_editor);
    dialog.setWindowTitle(m_editor->windowTitle());
    dialog.setModal(true);
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    return dialog.exec() == QDialog::Accepted;
}

void TokenResponseTable::makeCurrent(QTreeWidgetItem *item)
{
    m_table->setCurrentItem(item);
    item->setSelected(true);
    // setCurrentItem does not emit itemClicked, so the buttons have to be updated by a direct
    // call.
    rowClicked(item);
    emit m_editor->dataChanged();
}

void TokenResponseTable::newPair()
{
    QString token, response;
    if (!runDialog(token, response))
        return;
    appendRow(token, response);
    makeCurrent(m_table->topLevelItem(m_table->topLevelItemCount() - 1));
}

void TokenResponseTable::editPair()
{
    QTreeWidgetItem *item = m_table->currentItem();
    if (!item) {
        enableTokenResponseButtons(false);
        return;
    }
    QString token = item->text(0), response = item->text(1);
    // The comparison runs after the dialog has been accepted: pressing OK on unchanged texts
    // reports no change.
    if (!runDialog(token, response) || (token == item->text(0) && response == item->text(1)))
        return;
    item->setText(0, token);
    item->setText(1, response);
    makeCurrent(item);
}

void TokenResponseTable::deletePair()
{
    QTreeWidgetItem *item = m_table->currentItem();
    if (!item) {
        enableTokenResponseButtons(false);
        return;
    }
    // No is both the default and the escape answer, so pressing Enter or Esc at once keeps the
    // pair.
    const int answer = TMessageBox::message(true, m_editor, m_editor->windowTitle(),
        tr("You are about to delete the selected token/response pair.\n\nAre you sure you want "
           "to continue?"),
        2, QMessageBox::Yes, QMessageBox::No | TMessageBox::DefaultFlag | TMessageBox::EscapeFlag);
    if (answer != QMessageBox::Yes)
        return;
    // takeTopLevelItem only detaches the item and hands over its ownership, hence the delete.
    delete m_table->takeTopLevelItem(m_table->indexOfTopLevelItem(item));
    emit m_editor->dataChanged();
}

void TokenResponseTable::move(int by)
{
    QTreeWidgetItem *item = m_table->currentItem();
    const int row = item ? m_table->indexOfTopLevelItem(item) : -1;
    const int to = row + by;
    // The row needs its own test: without a current item it is -1, and moving by 1 would give 0,
    // which passes the range test. With three rows, moving row 2 by 1 gives 3 and is refused.
    if (row < 0 || to < 0 || to >= m_table->topLevelItemCount()) {
        m_up->setEnabled(false);
        m_down->setEnabled(false);
        return;
    }
    // The target index holds after the removal in both directions: moving B down in A, B, C leaves
    // A, C, and inserting at 2 gives A, C, B.
    m_table->takeTopLevelItem(row);
    m_table->insertTopLevelItem(to, item);
    makeCurrent(item);
}

void TokenResponseTable::moveUp()
{
    move(-1);
}

void TokenResponseTable::moveDown()
{
    move(1);
}
