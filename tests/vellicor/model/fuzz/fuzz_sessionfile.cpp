// Arbitrary bytes as a connection file. One that loads must save, and the saved file must
// load with the same identity, launch options and typed settings; saving that again gives
// the same bytes (a file does not drift with every save). A save that fails leaves no file.
#include "tests/support/fuzzfiles.h"

#include "tests/vellicor/model/settingstesthelpers.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

namespace
{

// Values copied out of a Session, so that its state before a save can be compared with its state
// afterwards. A new member also needs adding to loaded() and to operator==.
struct Loaded {
    QUuid uuid;
    QString name;
    QString module;
    Session::NewInstance newInstance;
    Session::WindowMode windowMode;
    bool hideOnStart;
    Session::ShowStatus showStatus;
};

Loaded loaded(const Session &s)
{
    return { s.uuid(), s.name(), s.module(), s.newInstance(), s.windowMode(), s.hideOnStart(),
        s.showStatus() };
}

bool operator==(const Loaded &a, const Loaded &b)
{
    return a.uuid == b.uuid && a.name == b.name && a.module == b.module
        && a.newInstance == b.newInstance && a.windowMode == b.windowMode
        && a.hideOnStart == b.hideOnStart && a.showStatus == b.showStatus;
}

// Null if the module has no entry in the table, unlike SettingsTest::type(), which ends the
// program.
const SettingsTest::Type *typeOf(const QString &module)
{
    for (const SettingsTest::Type &type : SettingsTest::types()) {
        if (type.module == module)
            return &type;
    }
    return nullptr;
}

// Compares field by field through the table, so a failure names the element that differs. A module
// without a settings type has nothing to compare.
void checkSameSettings(Session &a, Session &b)
{
    const SettingsTest::Type *type = typeOf(a.module());
    if (!type)
        return;
    const std::shared_ptr<SessionSettings> first = type->get(a);
    const std::shared_ptr<SessionSettings> second = type->get(b);
    for (const SettingsField &field : type->table().fields) {
        if (!field.equals(*first, *second))
            FuzzFiles::fail(
                qPrintable(QStringLiteral("same setting ") + field.element), __FILE__, __LINE__);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Created once and never deleted. It is given the caller's own argc, because QCoreApplication
    // keeps a reference to it.
    static QCoreApplication *app = new QCoreApplication(*argc, *argv);
    (void)app;
    FuzzFiles::folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A saved.cvne left from an earlier input would make the check after a failed save
    // meaningless.
    FuzzFiles::clear();
    const QString input = FuzzFiles::path("input.cvne");
    const QString saved = FuzzFiles::path("saved.cvne");
    const QString again = FuzzFiles::path("again.cvne");
    FuzzFiles::write(input, QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));

    RefPtr<Session> first = Session::create();
    // Refused input is a normal outcome, so the run just ends.
    if (!first->load(input))
        return 0;
    const Loaded read = loaded(*first);
    if (!first->save(saved)) {
        FUZZ_CHECK(!QFile::exists(saved));
        return 0;
    }
    // Saving must not change the session in memory.
    FUZZ_CHECK(loaded(*first) == read);

    RefPtr<Session> second = Session::create();
    FUZZ_CHECK(second->load(saved));
    FUZZ_CHECK(loaded(*second) == read);
    checkSameSettings(*first, *second);

    // The second save starts from the reloaded session, so a value that changes in writing or
    // reading shows up as different bytes.
    FUZZ_CHECK(second->save(again));
    FuzzFiles::checkSameBytes(FuzzFiles::read(saved), FuzzFiles::read(again), __FILE__, __LINE__);
    return 0;
}
