#pragma once

#include <QStringList>

// Test stand-in for HelpOpener: while it lives, topics are recorded, not opened,
// and openTopic reports success. One at a time; GUI thread only.
class RecordingHelpOpener final
{
public:
    RecordingHelpOpener();
    ~RecordingHelpOpener();
    RecordingHelpOpener(const RecordingHelpOpener &) = delete;
    RecordingHelpOpener &operator=(const RecordingHelpOpener &) = delete;

    // The topics asked for, in order, as the callers passed them.
    QStringList topics() const { return m_topics; }

    // The HTML files those topics resolve to (HelpOpener::topicFilePath).
    QStringList files() const;

private:
    QStringList m_topics;
};
