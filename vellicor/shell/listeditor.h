#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>

namespace Ui {
class ListEditorClass;
}

// Edits a short ordered list of texts in place: add, remove, move up and down, with an
// optional maximum number of entries. Run modally with exec(), or open() it and wait
// for finished(int) (1 for OK, 0 for Cancel). The entries live only in the dialog:
// read items() after an accept, not after a cancel. GUI thread only.
class ListEditor final : public QDialog
{
    Q_OBJECT

public:
    // maximum: the most entries allowed; -1 for no limit.
    explicit ListEditor(int maximum, QWidget *parent = nullptr);
    ~ListEditor() override;

    QStringList items() const;
    // Replaces the entries; beyond the maximum they are dropped.
    void setItems(const QStringList &items);

private slots:
    void on_btnAdd_clicked();
    void on_btnRemove_clicked();
    void on_btnUp_clicked();
    void on_btnDown_clicked();
    void on_listItems_currentRowChanged(int row);

private:
    void applyLimit();
    void appendItem(const QString &text);
    void moveCurrent(int to);

    std::unique_ptr<Ui::ListEditorClass> m_ui;
    int m_maximum;
};
