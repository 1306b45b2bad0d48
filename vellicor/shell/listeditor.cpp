/*
 * Keeps the entries as rows of a list widget, with no second copy beside it. Each action changes
 * the rows and then refreshes the buttons, which setupUi has connected to the on_ slots by name.
 * applyLimit handles the number of rows and on_listItems_currentRowChanged the position within
 * them.
 */
#include "listeditor.h"

#include "ui_listeditor.h"

ListEditor::ListEditor(int maximum, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::ListEditorClass>())
    , m_maximum(maximum)
{
    m_ui->setupUi(this);
    applyLimit();
}

ListEditor::~ListEditor() = default;

QStringList ListEditor::items() const
{
    QStringList result;
    for (int row = 0; row < m_ui->listItems->count(); ++row)
        result.append(m_ui->listItems->item(row)->text());
    return result;
}

void ListEditor::setItems(const QStringList &items)
{
    m_ui->listItems->clear();
    qsizetype count = items.size();
    if (m_maximum >= 0)
        count = qMin(count, qsizetype(m_maximum));
    for (qsizetype i = 0; i < count; ++i)
        appendItem(items.at(i));
    applyLimit();
}

void ListEditor::applyLimit()
{
    // With a maximum of 3, the third row disables Add and removing one enables it again.
    m_ui->btnAdd->setEnabled(m_maximum == -1 || m_ui->listItems->count() < m_maximum);
    // The row count changed under the current row: its neighbours may have too.
    on_listItems_currentRowChanged(m_ui->listItems->currentRow());
}

void ListEditor::appendItem(const QString &text)
{
    // Constructing the item with the list as parent already appends it.
    auto *item = new QListWidgetItem(text, m_ui->listItems);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
}

void ListEditor::on_btnAdd_clicked()
{
    appendItem(QString());
    // Add is disabled as soon as the new row reaches the maximum, before editing begins.
    applyLimit();
    QListWidgetItem *item = m_ui->listItems->item(m_ui->listItems->count() - 1);
    m_ui->listItems->setCurrentItem(item);
    m_ui->listItems->editItem(item);
}

void ListEditor::on_btnRemove_clicked()
{
    const int row = m_ui->listItems->currentRow();
    if (row < 0)
        return;
    // takeItem hands over ownership, so the item must be deleted here.
    delete m_ui->listItems->takeItem(row);
    applyLimit();
}

// The target is the row after the item has been taken out: moving B from 1 to 2 in A B C leaves A
// C, and inserting at 2 gives A C B.
void ListEditor::moveCurrent(int to)
{
    const int row = m_ui->listItems->currentRow();
    QListWidgetItem *item = m_ui->listItems->takeItem(row);
    m_ui->listItems->insertItem(to, item);
    m_ui->listItems->setCurrentRow(to);
    // Signals sent while the item was out saw a shorter list, so the buttons are set again.
    on_listItems_currentRowChanged(to);
}

void ListEditor::on_btnUp_clicked()
{
    const int row = m_ui->listItems->currentRow();
    if (row > 0)
        moveCurrent(row - 1);
}

void ListEditor::on_btnDown_clicked()
{
    const int row = m_ui->listItems->currentRow();
    if (row >= 0 && row < m_ui->listItems->count() - 1)
        moveCurrent(row + 1);
}

void ListEditor::on_listItems_currentRowChanged(int row)
{
    m_ui->btnRemove->setEnabled(row >= 0);
    m_ui->btnUp->setEnabled(row > 0);
    m_ui->btnDown->setEnabled(row >= 0 && row < m_ui->listItems->count() - 1);
}
