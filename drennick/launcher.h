#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QMimeType;

namespace Drennick
{

// Has the desktop open or print a stored file: the seam between the daemon and the
// programs that do the work. Nothing here goes through a shell; every program gets an
// argument list with the absolute path.
//
// "open" asks the desktop's MIME association (xdg-mime query filetype, then query default)
// and starts xdg-open detached, never waiting on the application it runs; a file the
// opener would run as a program is refused. "print" runs "lp -- PATH" and waits for it,
// at most the print time-out. Both report once, through the callback, unless the context
// object dies first. Main thread only.
class Launcher final : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        Done,
        Refused, // the opener would run the file as a program
        NoAssociation, // no application is associated with the file's type
        RunFailed, // the opener could not be asked or started
        PrintFailed, // lp failed; detail holds its message
        PrintTimedOut,
    };
    struct Result {
        Outcome outcome = Outcome::RunFailed;
        QString detail;
    };
    using Callback = std::function<void(const Result &)>;

    static constexpr int DefaultPrintTimeoutMs = 60000;
    static constexpr int QueryTimeoutMs = 10000;

    explicit Launcher(QObject *parent = nullptr);

    void open(const QString &path, QObject *context, Callback done);
    void print(const QString &path, QObject *context, Callback done);

    int printTimeout() const { return m_printTimeoutMs; }
    void setPrintTimeout(int milliseconds) { m_printTimeoutMs = milliseconds; }

    // True when a file of this name would be run rather than opened (scripts, binaries,
    // desktop launchers, ...), judged by the name alone.
    static bool runsAsProgram(const QString &fileName);
    // The same for a MIME type name, as the desktop or libmagic report it.
    static bool isProgramType(const QString &mimeTypeName);

private:
    int m_printTimeoutMs = DefaultPrintTimeoutMs;
};

} // namespace Drennick
