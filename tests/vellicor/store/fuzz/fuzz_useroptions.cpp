// Arbitrary bytes as a ".uo" file, read as the application's and as the X server's options:
// what was read is saved and read back the same, and saving that again gives the same bytes.
//
// The stores live for the whole run, put back to a new store's values before each read: a
// new store per input would start and stop a folder watcher thread each time.
#include "tests/support/fuzzfiles.h"

#include "vellicor/store/tmessagebox.h"
#include "vellicor/store/useroptionsmediator.h"

#include <QApplication>
#include <QMessageBox>

#include <cstddef>
#include <cstdint>

namespace
{

// A save that failed says so in a critical box; other boxes only inform.
bool s_boxShown = false;

bool sameOptions(UserOptionsMediator &a, UserOptionsMediator &b)
{
    return a.expandedSessionPaths() == b.expandedSessionPaths()
        && a.windowStates() == b.windowStates()
        && a.keyboardRemapAbortedDontShowAgain() == b.keyboardRemapAbortedDontShowAgain()
        && a.sessionSavePassword() == b.sessionSavePassword()
        && a.sessionStatusCloseOnComplete() == b.sessionStatusCloseOnComplete()
        && a.lastUpdate() == b.lastUpdate() && a.dontShowQuickConnect() == b.dontShowQuickConnect()
        && a.createAutostart() == b.createAutostart()
        && a.dontShowTesselWarningDlg() == b.dontShowTesselWarningDlg();
}

// What a store made now holds before it reads its file.
void reread(UserOptionsMediator &store)
{
    store.expandedSessionPaths().clear();
    store.windowStates().clear();
    store.keyboardRemapAbortedDontShowAgain() = 0;
    store.sessionSavePassword() = 0;
    store.sessionStatusCloseOnComplete() = 2;
    store.lastUpdate() = QDateTime();
    store.dontShowQuickConnect() = false;
    store.createAutostart() = true;
    store.dontShowTesselWarningDlg() = false;
    store.reloadFromFile();
}

void roundTrip(const QByteArray &input, UserOptionsMediator::Kind kind)
{
    static const QString path = FuzzFiles::path("options.uo");
    // Two of each kind: the one that saves, and one that reads what was saved.
    static UserOptionsMediator *stores[2][2] = {
        { new UserOptionsMediator(path, UserOptionsMediator::ApplicationKind),
            new UserOptionsMediator(path, UserOptionsMediator::ApplicationKind) },
        { new UserOptionsMediator(path, UserOptionsMediator::ServerKind),
            new UserOptionsMediator(path, UserOptionsMediator::ServerKind) },
    };
    UserOptionsMediator &first = *stores[kind][0];
    UserOptionsMediator &second = *stores[kind][1];

    FuzzFiles::clear();
    s_boxShown = false;
    FuzzFiles::write(path, input);
    reread(first);
    first.saveToFile();
    if (s_boxShown) {
        FUZZ_CHECK(FuzzFiles::read(path) == input);
        return;
    }
    const QByteArray saved = FuzzFiles::read(path);
    reread(second);
    FUZZ_CHECK(sameOptions(first, second));
    second.saveToFile();
    FUZZ_CHECK(!s_boxShown);
    FuzzFiles::checkSameBytes(saved, FuzzFiles::read(path), __FILE__, __LINE__);
}

} // namespace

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
        s_boxShown = s_boxShown || box->icon() == QMessageBox::Critical;
        box->close();
    });
    FuzzFiles::folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    roundTrip(input, UserOptionsMediator::ApplicationKind);
    roundTrip(input, UserOptionsMediator::ServerKind);
    return 0;
}
