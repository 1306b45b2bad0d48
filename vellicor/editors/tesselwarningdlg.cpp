/*
 * Runs the warning dialog and builds the address its link opens. The dialog stores nothing itself:
 * the state of its check box can still be read through neverShowAgain after it has closed.
 */
#include "tesselwarningdlg.h"

#include "ui_tesselwarningdlg.h"

#include "common/productconstants.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrlQuery>

namespace Corvane
{

TesselWarningDlg::TesselWarningDlg(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TesselWarningDlgClass>())
{
    m_ui->setupUi(this);
    setWindowTitle(tr("%1 - Warning").arg(QCoreApplication::applicationName()));
}

TesselWarningDlg::~TesselWarningDlg() = default;

bool TesselWarningDlg::neverShowAgain() const
{
    return m_ui->cbNeverShowAgain->isChecked();
}

QUrl TesselWarningDlg::supportPage()
{
    // The site's address supplies scheme and host; setPath and setQuery replace whatever path and
    // query it carries.
    QUrl url(QString::fromLatin1(ProductConstants::SupportSiteAddress));
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return {};
    url.setPath(QStringLiteral("/support/corvane/tessel.php"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("source"), QStringLiteral("corvane"));
    url.setQuery(query);
    return url;
}

// The link a translation carries is never followed: the page is fixed here.
void TesselWarningDlg::on_lblMsg_linkActivated(const QString &)
{
    // With an empty page the click does nothing.
    const QUrl page = supportPage();
    if (!page.isEmpty())
        QDesktopServices::openUrl(page);
}

void TesselWarningDlg::on_btnOk_clicked()
{
    accept();
}

} // namespace Corvane
