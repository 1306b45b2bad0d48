#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

// The one way the configuration application shows a message box: the program's own
// button texts, kept above other windows, modal (returning the pressed button's code)
// or not (returning 0 at once). Never instantiated; also the translation context of
// the button texts. GUI thread only.
//
// Icon codes: 1 information, 2 warning, 3 critical, 4 question. Button codes are
// QMessageBox::StandardButton values; add 0x100 to make one the default button and
// 0x200 to make it the escape button. 0 leaves the place empty.
class TMessageBox final : public QObject
{
    Q_OBJECT

public:
    enum : int { DefaultFlag = 0x100, EscapeFlag = 0x200 };

    static int message(bool modal, QWidget *parent, const QString &title, const QString &text,
        int icon, int button0, int button1 = 0, int button2 = 0);
    // As message, with details (the reason behind the text) behind the box's
    // "Show Details..." button.
    static int messageWithDetails(bool modal, QWidget *parent, const QString &title,
        const QString &text, const QString &details, int icon, int button0, int button1 = 0,
        int button2 = 0);

    // Called with every box once it is shown, before a modal box's event loop starts.
    // Tests use it to look at boxes and to queue their answer, so that nothing blocks.
    using ShowHook = std::function<void(QMessageBox *)>;
    static void setShowHook(ShowHook hook);

private:
    TMessageBox() = default;
};
