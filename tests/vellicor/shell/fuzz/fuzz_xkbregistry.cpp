// Arbitrary bytes as the XKB rules registry, read in a language the first byte picks. Every
// entry is filed under its own label, and a second registry reading the same file in the same
// language ends with the same lists.
#include "tests/support/fuzzfiles.h"

#include "vellicor/shell/xkbregistry.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

namespace
{

const char *const s_languages[] = { "en_US", "de_DE", "de", "pt_BR", "zh_TW", "" };

template <typename Entry> bool filedUnderLabels(const QMap<QString, Entry> &entries)
{
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it.key() != XkbRegistry::label(it->name, it->shortDescription, it->description))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication *app = new QCoreApplication(*argc, *argv);
    (void)app;
    FuzzFiles::folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QString language = QString::fromLatin1(s_languages[data[0] % std::size(s_languages)]);
    const QString path = FuzzFiles::path("registry.xml");
    FuzzFiles::write(
        path, QByteArray(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1));

    XkbRegistry first(language);
    if (!first.read(path)) {
        FUZZ_CHECK(!first.isLoaded() && first.models().isEmpty() && first.layouts().isEmpty());
        return 0;
    }
    FUZZ_CHECK(first.isLoaded() && first.read(path));
    FUZZ_CHECK(filedUnderLabels(first.models()) && filedUnderLabels(first.layouts()));
    for (const XkbLayout &layout : first.layouts())
        FUZZ_CHECK(filedUnderLabels(layout.variants));

    XkbRegistry second(language);
    FUZZ_CHECK(second.read(path));
    FUZZ_CHECK(second.models().keys() == first.models().keys()
        && second.layouts().keys() == first.layouts().keys());
    return 0;
}
