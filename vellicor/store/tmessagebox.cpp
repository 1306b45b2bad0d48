/*
 * Builds, shows and, if asked, waits for a message box. Both message functions end in
 * messageWithDetails, which turns the integer codes into an icon and buttons, puts the program's
 * own texts on them, shows the box, runs the hook and only then enters the modal loop. The hook is
 * one value for the whole process.
 */
#include "tmessagebox.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace
{

// A function-local static is made on first use, so a hook can be set even during static
// initialisation.
TMessageBox::ShowHook &showHook()
{
    static TMessageBox::ShowHook hook;
    return hook;
}

QMessageBox::Icon iconOf(int code)
{
    switch (code) {
    case QMessageBox::Information:
    case QMessageBox::Warning:
    case QMessageBox::Critical:
    case QMessageBox::Question:
        return QMessageBox::Icon(code);
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

// An empty function removes the hook, as messageWithDetails tests it before the call.
void TMessageBox::setShowHook(ShowHook hook)
{
    showHook() = std::move(hook);
}

int TMessageBox::message(bool modal, QWidget *parent, const QString &title, const QString &text,
    int icon, int button0, int button1, int button2)
{
    return messageWithDetails(modal, parent, title, text, QString(), icon, button0, button1, button2);
}

int TMessageBox::messageWithDetails(bool modal, QWidget *parent, const QString &title,
    const QString &text, const QString &details, int icon, int button0, int button1, int button2)
{
    auto *box = new QMessageBox(
        iconOf(icon), title, text, QMessageBox::NoButton, parent, Qt::WindowStaysOnTopHint);
    if (!details.isEmpty())
        box->setDetailedText(details);
    // The box deletes itself once closed, so a non-modal one needs no owner. exec() still returns
    // the result, but box must not be touched after it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(modal);

    for (const int code : { button0, button1, button2 }) {
        // Without its flags the code names the button: 0x700 is Ok (0x400) as both default and
        // escape button.
        const auto standard = QMessageBox::StandardButton(code & ~(DefaultFlag | EscapeFlag));
        if (standard == QMessageBox::NoButton)
            continue;
        QPushButton *button = box->addButton(standard);
        if (!button)
            continue;
        if (code & DefaultFlag)
            box->setDefaultButton(button);
        if (code & EscapeFlag)
            box->setEscapeButton(button);
    }

    const struct {
        QMessageBox::StandardButton button;
        const char *text;
    } texts[] = {
        { QMessageBox::Ok, QT_TR_NOOP("OK") },
        { QMessageBox::Cancel, QT_TR_NOOP("Cancel") },
        { QMessageBox::Yes, QT_TR_NOOP("Yes") },
        { QMessageBox::No, QT_TR_NOOP("No") },
        { QMessageBox::Abort, QT_TR_NOOP("Abort") },
        { QMessageBox::Retry, QT_TR_NOOP("Retry") },
        { QMessageBox::Ignore, QT_TR_NOOP("Ignore") },
        { QMessageBox::YesToAll, QT_TR_NOOP("Yes to all") },
        { QMessageBox::NoToAll, QT_TR_NOOP("No to all") },
    };
    // A button outside the table keeps Qt's own text.
    for (const auto &entry : texts) {
        if (QAbstractButton *button = box->button(entry.button))
            button->setText(tr(entry.text));
    }

    box->show();
    box->raise();
    box->activateWindow();
    if (showHook())
        showHook()(box);
    if (!modal)
        return 0;
    return box->exec();
}
