#pragma once

#include "settingstab.h"

#include <functional>
#include <memory>

class FontServerDialog;
class QStringListModel;
struct FontValues;

namespace Ui {
class FontFormClass;
}

// The Font tab: the font path (folders and "tcp/host:port" font servers, searched
// from the top) and the NUL replacement. Edits the store's FontValues in place.
// Relative folders missing below the application folder are hidden while loading
// but stay in the list and are saved.
class FontForm final : public SettingsTab
{
    Q_OBJECT

public:
    explicit FontForm(FontValues *values, QWidget *parent = nullptr);
    ~FontForm() override;

    bool saveState() override;
    bool isFormChanged() const override;

    // The folder chooser: start (else the folder chosen last); false when cancelled.
    bool chooseFolder(const QString &start, QString &folder);
    // Edits a server entry in the font-server dialog; false when cancelled.
    bool editFontServer(QString &entry);
    int previousVisibleRow(int row) const;
    int nextVisibleRow(int row) const;

    // Test seam: answers the folder chooser instead of the platform's dialog.
    using FolderChooser = std::function<QString(QWidget *parent, const QString &start)>;
    void setFolderChooser(FolderChooser chooser) { m_folderChooser = std::move(chooser); }
    FontServerDialog *fontServerDialog();

public slots:
    void setData() override;

private slots:
    void on_btnPath_clicked();
    void on_btnFontServer_clicked();
    void on_btnEdit_clicked();
    void on_btnRemove_clicked();
    void on_btnUp_clicked();
    void on_btnDown_clicked();
    void modelChanged();
    void setButtonStates();

private:
    void appendRow(const QString &text);
    void makeCurrent(int row);
    bool isHidden(int row) const;
    void swapWith(int target);

    std::unique_ptr<Ui::FontFormClass> m_ui;
    FontValues *m_values;
    QStringListModel *m_model;
    FontServerDialog *m_serverDialog = nullptr;
    QString m_lastFolder;
    FolderChooser m_folderChooser;
};
