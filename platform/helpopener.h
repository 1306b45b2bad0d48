#pragma once

#include <QString>

#include <functional>

// Opens a help topic. Callers name topics as the help file did
// ("<application folder>/corvane_en.chm::/Vellicor/Connections.htm"); the topic is
// the HTML file below "help/" in the application folder ("help/Vellicor/
// Connections.htm"), opened with QDesktopServices. A missing topic is reported with
// a warning in the log, and to the user: in the caller's own words when it takes the
// error text, else with a message box (in a widgets program). GUI thread only.
class HelpOpener final
{
public:
    // Opens the topic; false with *errorText when it is missing or cannot be opened
    // (then the caller tells the user).
    static bool openTopic(const QString &topic, QString *errorText = nullptr);

    // The HTML file of a topic; empty for a text that names no topic below "help/".
    static QString topicFilePath(const QString &topic);

    // While set, openTopic hands every topic to standIn instead (see
    // RecordingHelpOpener); an empty function restores the real opening.
    static void setStandIn(std::function<bool(const QString &topic)> standIn);
};
