#pragma once

#include <QStringList>
#include <QWidget>

#include <initializer_list>
#include <utility>

// The shape every tab of the main window follows. A tab edits one value record of the
// server configuration store in place: it tells the main window whether its widgets
// differ from the record (formChanged), writes them into the record on saveState
// (then stateSaved, which makes the store write the file), and asks for its group to
// be reset (resetToDefaults). The record is owned by the store and outlives the tab.
// While the reload flag is set, showing the tab loads it from the record. The tab's
// window title titles its message boxes. GUI thread only.
class SettingsTab : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsTab(QWidget *parent = nullptr);
    ~SettingsTab() override;

    // Validates and writes the widgets into the record; false, with a message shown
    // and the record untouched, for bad input.
    virtual bool saveState() = 0;
    // Whether the widgets differ from the record.
    virtual bool isFormChanged() const = 0;

    bool needsReload() const { return m_reload; }
    void setNeedsReload(bool reload) { m_reload = reload; }

    // The text of the Defaults question, shared with the Connections tab.
    static QString restoreDefaultsQuestion();

signals:
    void formChanged(bool changed);
    void resetToDefaults();
    void stateSaved();

public slots:
    // Loads the widgets from the record.
    virtual void setData() = 0;

protected slots:
    void on_btnDefaults_clicked();
    void checkFormChanged();

protected:
    void showEvent(QShowEvent *event) override;
    // A modal warning with the tab's title and an OK button.
    void warnInvalidInput(const QString &text);
    // Warns of invalid input in the first of the fields (its name, its texts) holding a
    // character that the configuration file cannot hold; true when every text can be
    // stored.
    bool checkStorableTexts(std::initializer_list<std::pair<QString, QStringList>> fields);

private:
    bool m_reload = true;
};
