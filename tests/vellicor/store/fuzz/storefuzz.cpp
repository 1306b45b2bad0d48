#include "storefuzz.h"

#include "tests/support/fuzzfiles.h"

#include "vellicor/store/tmessagebox.h"

#include <QApplication>
#include <QMessageBox>

bool StoreFuzz::saveFailed = false;

// The platform plugin's fonts stay allocated inside fontconfig for the process.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // A failed save shows a box: widgets, without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: at exit Qt's thread data would go before the boxes' windows.
    static QApplication *app = new QApplication(*argc, *argv);
    (void)app;
    TMessageBox::setShowHook([](QMessageBox *box) {
        StoreFuzz::saveFailed = StoreFuzz::saveFailed || box->icon() == QMessageBox::Critical;
        box->close();
    });
    FuzzFiles::folder();
    return 0;
}
