/*
 * Maps a connection's module name to the widget that edits it. A constant table pairs each name
 * with a function that creates one editor class, and the lookup walks it until a name matches.
 */
#include "editorfactory.h"

#include "commandeditwidget.h"
#include "rexeceditwidget.h"
#include "rlogineditwidget.h"
#include "rsheditwidget.h"
#include "ssheditwidget.h"
#include "telneteditwidget.h"
#include "tesseleditwidget.h"
#include "xdmcpeditwidget.h"

#include "common/productconstants.h"

namespace
{

// The address of a constructor cannot be taken, so each editor class gets a plain function for the
// table to point to.
template <typename Editor> EditWidget *make(QWidget *parent)
{
    return new Editor(parent);
}

struct EditorEntry {
    const char *module;
    EditWidget *(*create)(QWidget *parent);
};

constexpr EditorEntry Editors[] = {
    { ProductConstants::CommandTypeLower, &make<CommandEditWidget> },
    { ProductConstants::RexecTypeLower, &make<RexecEditWidget> },
    { ProductConstants::RLoginTypeLower, &make<RLoginEditWidget> },
    { ProductConstants::RshTypeLower, &make<RshEditWidget> },
    { ProductConstants::SshTypeLower, &make<SshEditWidget> },
    { ProductConstants::TelnetTypeLower, &make<TelnetEditWidget> },
    { ProductConstants::TesselTypeLower, &make<TesselEditWidget> },
    { ProductConstants::XdmcpTypeLower, &make<XdmcpEditWidget> },
};

} // namespace

EditWidget *createEditWidget(const QString &module, QWidget *parent)
{
    for (const EditorEntry &entry : Editors) {
        // Case matters: a name that differs only in capitals finds no editor.
        if (module == QLatin1String(entry.module))
            return entry.create(parent);
    }
    return nullptr;
}
