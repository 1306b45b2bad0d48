/*
 * Helpers for editor forms: filling and reading combo boxes, setting texts without side effects,
 * turning chosen paths into field text and reporting invalid fields. Combo entries carry their
 * enum value as data, so selecting and reading do not depend on the order or translation of the
 * texts.
 */
#include "editorsupport.h"

#include "editwidget.h"

#include "vellicor/model/session.h"
#include "vellicor/store/tmessagebox.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSignalBlocker>

namespace EditorSupport
{

void fillNewInstance(QComboBox *combo)
{
    combo->addItem(EditWidget::tr("Never"), int(Session::NewInstanceNever));
    combo->addItem(EditWidget::tr("Always"), int(Session::NewInstanceAlways));
    combo->addItem(EditWidget::tr("Needed"), int(Session::NewInstanceNeeded));
    combo->addItem(EditWidget::tr("Prompt"), int(Session::NewInstancePrompt));
}

void fillWindowMode(QComboBox *combo)
{
    combo->addItem(EditWidget::tr("Current"), int(Session::WindowModeDefault));
    combo->addItem(EditWidget::tr("Switch to Single"), int(Session::WindowModeSingle));
    combo->addItem(EditWidget::tr("Switch to Multiple"), int(Session::WindowModeMultiple));
}

void selectByData(QComboBox *combo, int value)
{
    // findData() returns -1 for an unknown value, which clears the selection; currentData() then
    // gives 0.
    combo->setCurrentIndex(combo->findData(value));
}

int currentData(const QComboBox *combo)
{
    return combo->currentIndex() < 0 ? 0 : combo->currentData().toInt();
}

void setPlainTextQuietly(QPlainTextEdit *edit, const QString &text)
{
    // Blocks textChanged, which would otherwise pass a loaded text on as the user's edit.
    const QSignalBlocker blocker(edit);
    edit->setPlainText(text);
}

void setTextWhole(QLineEdit *edit, const QString &text, int limit)
{
    // Raised before the text is set, as setText() cuts at the limit. With a limit of 50, a text of
    // 60 raises it to 60, and one of 20 leaves it at 50.
    edit->setMaxLength(qMax(limit, int(text.size())));
    edit->setText(text);
}

void resetLimit(QLineEdit *edit, int limit)
{
    edit->setMaxLength(limit);
}

QString folderPath(const QString &chosen)
{
    return QDir::toNativeSeparators(QDir::cleanPath(chosen));
}

QString commandLinePath(const QString &chosen)
{
    QString path = folderPath(chosen);
    // Quoted so that a blank does not split the path into arguments: /opt/my app/run becomes
    // "/opt/my app/run" with the quotes.
    if (path.contains(QLatin1Char(' ')))
        path = QStringLiteral("\"%1\"").arg(path);
    return path;
}

bool chooseKeyFile(QWidget *parent, QLineEdit *field, QString &lastKeyFile)
{
    // The dialog starts at the field's own path, or at the last chosen key file if the field is
    // empty. Cancelling changes neither.
    const QString start = field->text().isEmpty() ? lastKeyFile : field->text();
    const QString path
        = QFileDialog::getOpenFileName(parent, EditWidget::tr("Choose a path"), start);
    if (path.isEmpty())
        return false;
    lastKeyFile = path;
    field->setText(path);
    return true;
}

QStringList fieldNames(const QList<QLabel *> &labels)
{
    QStringList names;
    for (const QLabel *label : labels) {
        QString text = label->text();
        // Drops the colon of the form label, so "Target:" is listed as "Target".
        if (text.endsWith(QLatin1Char(':')))
            text.chop(1);
        names << text;
    }
    return names;
}

bool reportInvalidFields(QWidget *parent, const QString &title, const QStringList &names)
{
    if (names.isEmpty())
        return true;
    QString list;
    // Each name brings its own line break; with the one that ends the message, a blank line
    // precedes the list.
    for (const QString &name : names)
        list += QLatin1Char('\n') + name;
    TMessageBox::message(true, parent, title,
        EditWidget::tr("The following fields have invalid input:\n") + list, 3,
        QMessageBox::Ok | TMessageBox::DefaultFlag | TMessageBox::EscapeFlag);
    return false;
}

} // namespace EditorSupport
