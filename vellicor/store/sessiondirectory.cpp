/*
 * Stores a connection folder's path, name and origin as given, without expanding the path.
 */
#include "sessiondirectory.h"

SessionDirectory::SessionDirectory(const QString &path, const QString &name, bool configured)
    : m_path(path)
    , m_name(name)
    , m_configured(configured)
{
}
