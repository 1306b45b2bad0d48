#include "editorfactory.h"

#include "ssheditwidget.h"

#include "common/productconstants.h"

namespace
{

template <typename Editor> EditWidget *make(QWidget *parent)
{
    return new Editor(parent);
}

struct EditorEntry {
    const char *module;
    EditWidget *(*create)(QWidget *parent);
};

constexpr EditorEntry Editors[] = {
    { ProductConstants::SshTypeLower, &make<SshEditWidget> },
};

} // namespace

EditWidget *createEditWidget(const QString &module, QWidget *parent)
{
    for (const EditorEntry &entry : Editors) {
        if (module == QLatin1String(entry.module))
            return entry.create(parent);
    }
    return nullptr;
}
