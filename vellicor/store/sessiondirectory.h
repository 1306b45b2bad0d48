#pragma once

#include <QString>

// One root of the connection tree: a folder as written in the configuration (it may
// hold %NAME% references or be relative to the application folder), its display
// name, and whether it comes from the configuration's folder list (clear for the
// user's own folder). A plain value.
class SessionDirectory
{
public:
    SessionDirectory() = default;
    SessionDirectory(const QString &path, const QString &name, bool configured);

    const QString &path() const { return m_path; }
    const QString &name() const { return m_name; }
    bool isConfigured() const { return m_configured; }

    // Path and display name decide; the configured flag takes no part.
    friend bool operator==(const SessionDirectory &a, const SessionDirectory &b)
    {
        return a.m_path == b.m_path && a.m_name == b.m_name;
    }
    // By display name, UTF-16 code units (capitals before lower case).
    friend bool operator<(const SessionDirectory &a, const SessionDirectory &b)
    {
        return a.m_name < b.m_name;
    }

private:
    QString m_path;
    QString m_name;
    bool m_configured = false;
};
