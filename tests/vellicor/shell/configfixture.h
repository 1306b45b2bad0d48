#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class ConfigMediator;
class QMessageBox;
class SettingsTab;

// A server configuration store over a user copy made from an XML snippet in a
// temporary folder, and the means to read the written file back independently
// (xmllint) and to answer the message boxes a tab shows.
class ConfigFixture
{
public:
    // snippet: the elements inside <Configuration>.
    explicit ConfigFixture(const QString &snippet = QString());
    ~ConfigFixture();

    ConfigMediator &config() { return *m_config; }
    QString userPath() const { return m_userPath; }
    QString folder() const { return m_dir.path(); }

    // The string value of an XPath expression over the user copy, read by xmllint.
    QString xpath(const QString &expression) const;

    // Checks "xpath=value" pairs; the first mismatch as text, empty when all hold.
    QString mismatch(const QStringList &expectations) const;

    // Makes the tab's saves write the store's file, as the main window does.
    void connectSaves(SettingsTab &tab);
    // Applies a changed tab and checks the file: the first fault as text, else empty.
    QString applyAndCompare(SettingsTab &tab, const QStringList &expectations);

private:
    QTemporaryDir m_dir;
    QString m_userPath;
    std::unique_ptr<ConfigMediator> m_config;
};

// Answers every message box with the next answer (a QMessageBox::StandardButton), and
// records the texts shown. Restores the normal boxes when it goes.
class BoxAnswers
{
public:
    explicit BoxAnswers(QList<int> answers = {});
    ~BoxAnswers();
    QStringList texts() const { return *m_texts; }

private:
    std::shared_ptr<QStringList> m_texts;
};
