#pragma once

#include <QList>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

// What the connection editors, the token dialog and the wizard's pages share about
// their widgets: the launch-option combo boxes and their item data, text that the
// program sets without it counting as the user's edit, the quoting of a browsed
// program path, and the invalid-input message. GUI thread only.
namespace EditorSupport
{

// "Never", "Always", "Needed", "Prompt" with the values of Session::NewInstance.
void fillNewInstance(QComboBox *combo);
// "Current", "Switch to Single", "Switch to Multiple" with Session::WindowMode values.
void fillWindowMode(QComboBox *combo);

// Makes current the item whose Qt::UserRole data is value; none when no item has it.
void selectByData(QComboBox *combo, int value);
// The data of the current item; 0 when there is none.
int currentData(const QComboBox *combo);

// Sets text without reporting an edit.
void setPlainTextQuietly(QPlainTextEdit *edit, const QString &text);

// Shows text whole even when it is longer than the field's usual limit, which the
// field takes back on the next resetLimit(); QLineEdit::setText would cut it.
void setTextWhole(QLineEdit *edit, const QString &text, int limit);
void resetLimit(QLineEdit *edit, int limit);

// A path chosen in a file or folder dialog as a command line takes it: cleaned, with
// native separators, and in double quotes when it holds a blank, since the command
// line is split at blanks.
QString commandLinePath(const QString &chosen);
// A folder chosen in a folder dialog as a start folder takes it: cleaned, with native
// separators, never quoted (a start folder is not split at blanks).
QString folderPath(const QString &chosen);

// Asks for a key file, starting at the field's text or, when it is empty, at the last
// one chosen; puts the choice into field as the dialog returned it. False when the
// dialog was cancelled.
bool chooseKeyFile(QWidget *parent, QLineEdit *field, QString &lastKeyFile);

// The label texts, without their closing colon, of the fields that failed a check.
QStringList fieldNames(const QList<QLabel *> &labels);

// "The following fields have invalid input:" with one line per field, as a modal
// critical box over parent. True, and nothing shown, when names is empty.
bool reportInvalidFields(QWidget *parent, const QString &title, const QStringList &names);

} // namespace EditorSupport
