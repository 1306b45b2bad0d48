// Arbitrary bytes as the user's "XServer.config". What the store read must come back the same
// twice: from the file it saves unchanged, and from a new file holding only what differs from
// the defaults (the store's own writer). A save that fails leaves the user's bytes in place.
//
// The two stores live for the whole run and reread their files the way a change on disk
// makes them: a new store per input would start and stop a folder watcher thread each time.
#include "tests/support/fuzzfiles.h"

#include "vellicor/store/configmediator.h"
#include "vellicor/store/tmessagebox.h"

#include <QApplication>
#include <QMessageBox>

#include <cstddef>
#include <cstdint>

namespace
{

// A save that failed says so in a critical box; other boxes only inform.
bool s_boxShown = false;

void setCurrent(ConfigMediator &store, const ConfigValues &values)
{
    *store.startupValues() = values.startup;
    *store.windowValues() = values.window;
    *store.networkValues() = values.network;
    *store.inputValues() = values.input;
    *store.fontValues() = values.font;
    *store.securityValues() = values.security;
    *store.miscValues() = values.misc;
}

void reread(ConfigMediator &store, const QString &path)
{
    FUZZ_CHECK(QMetaObject::invokeMethod(&store, "fileChanged", Q_ARG(QString, path)));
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
    static const QString user = FuzzFiles::path("XServer.config");
    static const QString written = FuzzFiles::path("written.config");
    static ConfigMediator *store = new ConfigMediator({}, user);
    static ConfigMediator *fresh = new ConfigMediator({}, written);

    FuzzFiles::clear();
    s_boxShown = false;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    FuzzFiles::write(user, input);

    reread(*store, user);
    const ConfigValues read = store->values(ConfigMediator::Current);
    FUZZ_CHECK(store->values(ConfigMediator::Snapshot) == read);
    store->saveToFile();
    if (s_boxShown) {
        FUZZ_CHECK(
            FuzzFiles::read(user) == input || FuzzFiles::read(store->badCopyPath()) == input);
        return 0;
    }
    reread(*store, user);
    FUZZ_CHECK(store->values(ConfigMediator::Current) == read);

    reread(*fresh, written);
    FUZZ_CHECK(fresh->values(ConfigMediator::Current) == ConfigValues());
    setCurrent(*fresh, read);
    fresh->saveToFile();
    FUZZ_CHECK(!s_boxShown);
    reread(*fresh, written);
    FUZZ_CHECK(fresh->values(ConfigMediator::Current) == read);
    return 0;
}
