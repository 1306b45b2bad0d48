#pragma once

#include <QString>

// Where crash reports go: the service's base address, then
// "/mendrel/<product code>/<version>". The base is a product constant; the
// environment variable CORVANE_CRASH_REPORT_URL replaces it (tests point it at a
// local service). Only an address that says "http" explicitly goes out in the clear.
QString crashReportBaseAddress();
QString crashReportAddress();
