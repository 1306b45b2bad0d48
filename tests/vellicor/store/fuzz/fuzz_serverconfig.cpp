// Arbitrary bytes as the user's "XServer.config". What the store read must come back the same
// twice: from the file it saves unchanged, and from a new file holding only what differs from
// the defaults (the store's own writer). A save that fails leaves the user's bytes in place.
//
// The two stores live for the whole run and reread their files the way a change on disk
// makes them: a new store per input would start and stop a folder watcher thread each time.
#include "storefuzz.h"
#include "tests/support/fuzzfiles.h"

#include "vellicor/store/configmediator.h"

#include <cstddef>
#include <cstdint>

namespace
{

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString user = FuzzFiles::path("XServer.config");
    static const QString written = FuzzFiles::path("written.config");
    static ConfigMediator *store = new ConfigMediator({}, user);
    static ConfigMediator *fresh = new ConfigMediator({}, written);

    FuzzFiles::clear();
    StoreFuzz::saveFailed = false;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    FuzzFiles::write(user, input);

    reread(*store, user);
    const ConfigValues read = store->values(ConfigMediator::Current);
    FUZZ_CHECK(store->values(ConfigMediator::Snapshot) == read);
    store->saveToFile();
    if (StoreFuzz::saveFailed) {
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
    FUZZ_CHECK(!StoreFuzz::saveFailed);
    reread(*fresh, written);
    FUZZ_CHECK(fresh->values(ConfigMediator::Current) == read);
    return 0;
}
