/*
 * Puts a recording callback into HelpOpener for the lifetime of one object.
 */
#include "platform/recordinghelpopener.h"

#include "platform/helpopener.h"

RecordingHelpOpener::RecordingHelpOpener()
{
    HelpOpener::setStandIn([this](const QString &topic) {
        m_topics << topic;
        return true;
    });
}

RecordingHelpOpener::~RecordingHelpOpener()
{
    // The callback captures this, so it has to go before m_topics does.
    HelpOpener::setStandIn({});
}

QStringList RecordingHelpOpener::files() const
{
    QStringList result;
    for (const QString &topic : m_topics)
        result << HelpOpener::topicFilePath(topic);
    return result;
}
