// Arbitrary bytes as a ".uo" file, read as the application's and as the X server's options:
// what was read is saved and read back the same, and saving that again gives the same bytes.
//
// The stores live for the whole run, put back to a new store's values before each read: a
// new store per input would start and stop a folder watcher thread each time.
#include "storefuzz.h"
#include "tests/support/fuzzfiles.h"

#include "vellicor/store/useroptionsmediator.h"

#include <cstddef>
#include <cstdint>

namespace
{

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
    StoreFuzz::saveFailed = false;
    FuzzFiles::write(path, input);
    reread(first);
    first.saveToFile();
    if (StoreFuzz::saveFailed) {
        FUZZ_CHECK(FuzzFiles::read(path) == input);
        return;
    }
    const QByteArray saved = FuzzFiles::read(path);
    reread(second);
    FUZZ_CHECK(sameOptions(first, second));
    second.saveToFile();
    FUZZ_CHECK(!StoreFuzz::saveFailed);
    FuzzFiles::checkSameBytes(saved, FuzzFiles::read(path), __FILE__, __LINE__);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    roundTrip(input, UserOptionsMediator::ApplicationKind);
    roundTrip(input, UserOptionsMediator::ServerKind);
    return 0;
}
