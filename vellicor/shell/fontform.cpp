/*
 * Edits a font path and a checkbox, keeping the list in a string list model until saveState copies
 * both into the values that isFormChanged compares with. Changes to the model run the change
 * check, and the buttons follow the current row. Rows can be hidden, so moving, removing and
 * enabling buttons look for the nearest visible row, not the adjacent one. The constructor loads
 * the values last, once the signals are connected.
 */
#include "fontform.h"

#include "fontserverdialog.h"
#include "ui_fontform.h"

#include "common/applicationpaths.h"
#include "platform/pathhelpers.h"
#include "vellicor/store/fontvalues.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringListModel>

namespace
{
const QString &serverPrefix()
{
    static const QString prefix = QStringLiteral("tcp/");
    return prefix;
}
} // namespace

FontForm::FontForm(FontValues *values, QWidget *parent)
    : SettingsTab(parent)
    , m_ui(std::make_unique<Ui::FontFormClass>())
    , m_values(values)
{
    m_ui->setupUi(this);
    m_model = new QStringListModel(this);
    m_ui->lstFontPaths->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_ui->lstFontPaths->setModel(m_model);
    // Must follow setModel, which gives the view a new selection model; a connection made earlier
    // would stay on the old one.
    connect(m_ui->lstFontPaths->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &FontForm::setButtonStates);
    connect(m_model, &QAbstractItemModel::modelReset, this, &FontForm::modelChanged);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &FontForm::modelChanged);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &FontForm::modelChanged);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &FontForm::modelChanged);
    // Listens to clicked, which setChecked does not emit, so loading the values does not count as
    // an edit here.
    connect(m_ui->cbReplaceNUL, &QCheckBox::clicked, this, &FontForm::checkFormChanged);
    setData();
}

FontForm::~FontForm() = default;

void FontForm::appendRow(const QString &text)
{
    const int row = m_model->rowCount();
    m_model->insertRows(row, 1);
    m_model->setData(m_model->index(row), text, Qt::EditRole);
}

void FontForm::setData()
{
    m_ui->cbReplaceNUL->setChecked(m_values->ReplaceNUL);
    m_model->setStringList({});
    for (const QString &entry : m_values->FontPath) {
        // Server entries skip the path handling below, which would take them for relative folders
        // and could hide them.
        if (entry.startsWith(serverPrefix())) {
            appendRow(entry);
            continue;
        }
        // Backslashes written on Windows are separators here.
        const QString path = normalizedPath(fromStoredPath(entry));
        appendRow(path);
        // Only relative folders are hidden; a missing absolute folder stays visible. The row just
        // appended is the last one, hence rowCount() - 1.
        if (QDir::isRelativePath(path)
            && !QFileInfo(absoluteApplicationPath(path)).isDir())
            m_ui->lstFontPaths->setRowHidden(m_model->rowCount() - 1, true);
    }
    // Stores the normalised spelling back, so that isFormChanged compares like with like;
    // otherwise an entry respelled on loading would look like an edit.
    m_values->FontPath = m_model->stringList();
    setButtonStates();
    // Comes last because the rows added above have already run the change check on a half-filled
    // list.
    emit formChanged(false);
}

bool FontForm::saveState()
{
    // Checked before anything is written, so a refusal leaves both stored values as they were.
    if (!checkStorableTexts({ { m_ui->labelFontPath->text(), m_model->stringList() } }))
        return false;
    m_values->FontPath = m_model->stringList();
    m_values->ReplaceNUL = m_ui->cbReplaceNUL->isChecked();
    emit stateSaved();
    return true;
}

bool FontForm::isFormChanged() const
{
    if (m_model->stringList() != m_values->FontPath)
        return true;
    return m_ui->cbReplaceNUL->isChecked() != m_values->ReplaceNUL;
}

bool FontForm::isHidden(int row) const
{
    return m_ui->lstFontPaths->isRowHidden(row);
}

// Returns -1 when no visible row lies above. A row equal to rowCount() is accepted, so that a
// search can start just past the end after the last row was removed. With row 1 of three hidden,
// the row before 2 is 0.
int FontForm::previousVisibleRow(int row) const
{
    if (row < 0 || row > m_model->rowCount())
        return -1;
    for (int r = row - 1; r >= 0; --r)
        if (!isHidden(r))
            return r;
    return -1;
}

int FontForm::nextVisibleRow(int row) const
{
    if (row < -1 || row >= m_model->rowCount())
        return -1;
    for (int r = row + 1; r < m_model->rowCount(); ++r)
        if (!isHidden(r))
            return r;
    return -1;
}

void FontForm::setButtonStates()
{
    const QModelIndex current = m_ui->lstFontPaths->currentIndex();
    const bool valid = current.isValid();
    m_ui->btnEdit->setEnabled(valid);
    m_ui->btnRemove->setEnabled(valid);
    m_ui->btnUp->setEnabled(valid && previousVisibleRow(current.row()) != -1);
    m_ui->btnDown->setEnabled(valid && nextVisibleRow(current.row()) != -1);
}

void FontForm::modelChanged()
{
    checkFormChanged();
}

bool FontForm::chooseFolder(const QString &start, QString &folder)
{
    // With no start given, the dialog opens at the folder chosen last, which is empty until a
    // first choice.
    const QString from = start.isEmpty() ? m_lastFolder : start;
    const QString chosen =
        m_folderChooser ? m_folderChooser(this, from)
                        : QFileDialog::getExistingDirectory(this, tr("Choose a path"), from,
                                                            QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return false;
    m_lastFolder = chosen;
    folder = chosen;
    return true;
}

FontServerDialog *FontForm::fontServerDialog()
{
    // Made on first use and then reused; as a child of the tab it is deleted with it.
    if (!m_serverDialog)
        m_serverDialog = new FontServerDialog(this);
    return m_serverDialog;
}

bool FontForm::editFontServer(QString &entry)
{
    FontServerDialog *dialog = fontServerDialog();
    dialog->setFontServer(entry);
    if (dialog->exec() != QDialog::Accepted)
        return false;
    entry = dialog->fontServer();
    return true;
}

void FontForm::makeCurrent(int row)
{
    m_ui->lstFontPaths->setCurrentIndex(m_model->index(row));
    // Called directly because currentChanged is not emitted when the row is already current,
    // although its neighbours may have changed.
    setButtonStates();
}

void FontForm::on_btnPath_clicked()
{
    QString folder;
    if (!chooseFolder(QString(), folder))
        return;
    appendRow(relativeApplicationPath(normalizedPath(folder)));
    makeCurrent(m_model->rowCount() - 1);
}

void FontForm::on_btnFontServer_clicked()
{
    QString entry;
    if (!editFontServer(entry))
        return;
    appendRow(entry);
    makeCurrent(m_model->rowCount() - 1);
}

void FontForm::on_btnEdit_clicked()
{
    const QModelIndex current = m_ui->lstFontPaths->currentIndex();
    if (!current.isValid())
        return;
    QString text = current.data().toString();
    if (text.startsWith(serverPrefix())) {
        if (!editFontServer(text))
            return;
    } else {
        QString folder;
        // The list may hold the folder relative to the application, so it is made absolute to open
        // the dialog there and shortened again afterwards.
        if (!chooseFolder(absoluteApplicationPath(text), folder))
            return;
        text = relativeApplicationPath(normalizedPath(folder));
    }
    m_model->setData(current, text, Qt::EditRole);
}

void FontForm::on_btnRemove_clicked()
{
    const QModelIndex current = m_ui->lstFontPaths->currentIndex();
    if (!current.isValid())
        return;
    // The row number is kept because the index is no longer reliable once the row is removed.
    int row = current.row();
    m_model->removeRows(row, 1);
    // After the removal, row names the entry that followed. If the last of three was removed, row
    // is 2 and equals the new count, so the search goes upwards. If row is now hidden, the next
    // visible row is preferred, then the previous one: removing A from A, hidden B, C leaves B at
    // 0 and makes C at 1 current.
    if (row == m_model->rowCount()) {
        row = previousVisibleRow(row);
    } else if (isHidden(row)) {
        const int next = nextVisibleRow(row);
        if (next != -1) {
            makeCurrent(next);
            return;
        }
        row = previousVisibleRow(row);
    }
    // Nothing visible is left, though hidden entries may remain in the list.
    if (row == -1) {
        m_ui->lstFontPaths->selectionModel()->clear();
        setButtonStates();
    } else {
        makeCurrent(row);
    }
}

// Exchanges the texts of two visible rows rather than moving rows, so hidden entries between them
// keep their place: moving C up in A, hidden B, C gives C, B, A. The current text is copied first
// because the first setData overwrites it.
void FontForm::swapWith(int target)
{
    const QModelIndex current = m_ui->lstFontPaths->currentIndex();
    const QModelIndex other = m_model->index(target);
    const QString currentText = current.data().toString();
    m_model->setData(current, other.data().toString(), Qt::EditRole);
    m_model->setData(other, currentText, Qt::EditRole);
    makeCurrent(target);
}

void FontForm::on_btnUp_clicked()
{
    const QModelIndex current = m_ui->lstFontPaths->currentIndex();
    if (!current.isValid())
        return;
    const int target = previousVisibleRow(current.row());
    if (target != -1)
        swapWith(target);
}

void FontForm::on_btnDown_clicked()
{
    const QModelIndex current = m_ui->lstFontPaths->currentIndex();
    if (!current.isValid())
        return;
    const int target = nextVisibleRow(current.row());
    if (target != -1)
        swapWith(target);
}
