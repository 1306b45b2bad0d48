/*
 * Builds the list of connection methods and shows or hides them by group. fill() adds the entries
 * whose program is present, and stores a group number with those that are not always shown. It
 * hides nothing itself: the caller does that with showGroup(), which reads the stored numbers
 * through groupOf().
 */
#include "connectionmethods.h"

#include "common/applicationpaths.h"
#include "common/productconstants.h"

#include <QFileInfo>
#include <QIcon>
#include <QListWidget>

namespace ConnectionMethods
{

namespace
{

bool programExists(const char *program)
{
    return QFileInfo::exists(applicationFilePath(
        QString::fromLatin1(program) + QString::fromLatin1(ProductConstants::ExecutableSuffix)));
}

} // namespace

void fill(QListWidget *list, const QString &moreText)
{
    using namespace ProductConstants;
    // Looked up once, because four of the methods below depend on this program.
    const bool rexecThere = programExists(RexecProgram);
    const struct {
        QString text;
        const char *icon;
        int group;
        bool offered;
    } methods[] = {
        { QString::fromLatin1(TesselTypeName), "tessel16", Always, programExists(ProxyProgram) },
        { QString::fromLatin1(SshTypeLower), "ssh16", Always, programExists(SshClientProgram) },
        { QString::fromLatin1(XdmcpTypeName), "xdmcp_base_icon16", Always, true },
        { moreText, nullptr, MoreEntry, true },
        { QString::fromLatin1(CommandTypeName), "command16", Secondary, true },
        { QString::fromLatin1(RexecTypeName), "rexec16", Secondary, rexecThere },
        { QString::fromLatin1(RLoginTypeName), "rlogin16", Secondary, rexecThere },
        { QString::fromLatin1(RshTypeName), "rsh16", Secondary, rexecThere },
        { QString::fromLatin1(TelnetTypeName), "telnet16", Secondary, rexecThere },
    };
    for (const auto &method : methods) {
        if (!method.offered)
            continue;
        // Created with the list as parent, the item adds itself at the end and belongs to the
        // list.
        auto *item = new QListWidgetItem(method.text, list);
        if (method.icon)
            item->setIcon(
                QIcon(QStringLiteral(":/images/Resources/%1.png").arg(QLatin1String(method.icon))));
        // Always is left unset: a missing value reads as 0 in groupOf(), which is the same number.
        if (method.group != Always)
            item->setData(Qt::UserRole, method.group);
    }
}

int groupOf(const QListWidgetItem *item)
{
    // No item, such as an empty selection, also counts as Always.
    return item ? item->data(Qt::UserRole).toInt() : Always;
}

void showGroup(QListWidget *list, int group, bool shown)
{
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem *item = list->item(row);
        if (groupOf(item) == group)
            item->setHidden(!shown);
    }
}

} // namespace ConnectionMethods
