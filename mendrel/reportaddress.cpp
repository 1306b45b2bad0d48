/*
 * Puts together the address that reports are posted to, from a configurable base and the product's
 * code and version.
 */
#include "mendrel/reportaddress.h"

#include "common/productconstants.h"

QString crashReportBaseAddress()
{
    const QString configured = qEnvironmentVariable("CORVANE_CRASH_REPORT_URL");
    // An unset variable and one set to nothing both read as empty, so both give the built-in
    // address.
    return configured.isEmpty() ? QString::fromLatin1(ProductConstants::CrashReportServiceAddress)
                                : configured;
}

QString crashReportAddress()
{
    QString base = crashReportBaseAddress();
    // Keeps a base that ends in slashes from producing a double slash before the path.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base
        + QStringLiteral("/mendrel/%1/%2")
              .arg(QLatin1String(ProductConstants::ProductCode),
                  QLatin1String(ProductConstants::VersionText));
}
