#include "launcher.h"

#include <QMimeDatabase>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <memory>

namespace Drennick
{

namespace
{

struct Finished {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;
    QByteArray output;
    QByteArray errorOutput;
};

// Runs program to its end, or kills it after timeoutMs, and reports once to done, unless
// context is gone by then.
void runProgram(QObject *owner, const QString &program, const QStringList &arguments, int timeoutMs,
    QObject *context, std::function<void(const Finished &)> done)
{
    auto *process = new QProcess(owner);
    auto *timer = new QTimer(process);
    timer->setSingleShot(true);
    auto reported = std::make_shared<bool>(false);
    const QPointer<QObject> guard(context);
    const auto report = [=](const Finished &result) {
        if (*reported)
            return;
        *reported = true;
        timer->stop();
        if (guard)
            done(result);
    };
    QObject::connect(
        process, &QProcess::finished, process, [=](int exitCode, QProcess::ExitStatus status) {
            Finished result;
            result.started = true;
            result.exitCode = status == QProcess::NormalExit ? exitCode : -1;
            result.output = process->readAllStandardOutput();
            result.errorOutput = process->readAllStandardError();
            report(result);
            process->deleteLater();
        });
    QObject::connect(process, &QProcess::errorOccurred, process, [=](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        Finished result;
        result.errorOutput = process->errorString().toUtf8();
        report(result);
        process->deleteLater();
    });
    QObject::connect(timer, &QTimer::timeout, process, [=] {
        Finished result;
        result.started = true;
        result.timedOut = true;
        report(result);
        process->kill(); // finished follows, and deletes it
    });
    process->setStandardInputFile(QProcess::nullDevice());
    timer->start(timeoutMs);
    process->start(program, arguments);
}

QString firstLine(const QByteArray &output)
{
    const QString text = QString::fromUtf8(output).trimmed();
    return text.section(QLatin1Char('\n'), 0, 0).trimmed();
}

} // namespace

Launcher::Launcher(QObject *parent)
    : QObject(parent)
{
}

bool Launcher::isProgramType(const QString &mimeTypeName)
{
    // Names libmagic gives that the MIME database may not know, or knows under
    // another name.
    static const QStringList extraNames = {
        QStringLiteral("application/x-pie-executable"),
        QStringLiteral("application/x-dosexec"),
        QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/x-mach-binary"),
        QStringLiteral("text/x-shellscript"),
        QStringLiteral("text/x-script.python"),
        QStringLiteral("application/x-java-archive"),
        QStringLiteral("application/x-java-jnlp-file"),
        QStringLiteral("application/x-msi"),
        QStringLiteral("application/x-ms-shortcut"),
    };
    // Every script type of the database derives from x-executable; launchers from
    // x-desktop.
    static const QStringList programTypes = {
        QStringLiteral("application/x-executable"),
        QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-ms-dos-executable"),
    };
    const QString name = mimeTypeName.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (extraNames.contains(name) || programTypes.contains(name))
        return true;
    const QMimeType type = QMimeDatabase().mimeTypeForName(name);
    if (!type.isValid())
        return false;
    for (const QString &program : programTypes) {
        if (type.inherits(program))
            return true;
    }
    return extraNames.contains(type.name());
}

bool Launcher::runsAsProgram(const QString &fileName)
{
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(fileName);
    for (const QMimeType &type : types) {
        if (isProgramType(type.name()))
            return true;
    }
    return false;
}

void Launcher::open(const QString &path, QObject *context, Callback done)
{
    const QString xdgMime = QStringLiteral("xdg-mime");
    runProgram(this, xdgMime, { QStringLiteral("query"), QStringLiteral("filetype"), path },
        QueryTimeoutMs, context, [=, this](const Finished &type) {
            const QString typeName = firstLine(type.output).section(u';', 0, 0).trimmed();
            if (type.timedOut || type.exitCode != 0 || typeName.isEmpty()) {
                done({ Outcome::RunFailed, QString::fromUtf8(type.errorOutput).trimmed() });
                return;
            }
            // What the opener detects and what this system's database says by name and
            // content: either one seeing a program is enough.
            const QString databaseType = QMimeDatabase().mimeTypeForFile(path).name();
            if (isProgramType(typeName) || isProgramType(databaseType)) {
                done({ Outcome::Refused, typeName });
                return;
            }
            runProgram(this, xdgMime,
                { QStringLiteral("query"), QStringLiteral("default"), typeName }, QueryTimeoutMs,
                context, [=](const Finished &association) {
                    if (association.timedOut || association.exitCode != 0) {
                        done({ Outcome::RunFailed,
                            QString::fromUtf8(association.errorOutput).trimmed() });
                        return;
                    }
                    if (firstLine(association.output).isEmpty()) {
                        done({ Outcome::NoAssociation, typeName });
                        return;
                    }
                    // Detached and never waited on: the application may run for hours.
                    if (!QProcess::startDetached(QStringLiteral("xdg-open"), { path })) {
                        done({ Outcome::RunFailed,
                            QStringLiteral("xdg-open could not be started") });
                        return;
                    }
                    done({ Outcome::Done, QString() });
                });
        });
}

void Launcher::print(const QString &path, QObject *context, Callback done)
{
    runProgram(this, QStringLiteral("lp"), { QStringLiteral("--"), path }, m_printTimeoutMs,
        context, [=](const Finished &lp) {
            if (lp.timedOut) {
                done({ Outcome::PrintTimedOut, QString() });
                return;
            }
            if (lp.exitCode != 0) {
                QString why = QString::fromUtf8(lp.errorOutput).trimmed();
                if (why.isEmpty())
                    why = lp.started ? QStringLiteral("lp ended with %1").arg(lp.exitCode)
                                     : QStringLiteral("lp could not be started");
                done({ Outcome::PrintFailed, why });
                return;
            }
            done({ Outcome::Done, QString() });
        });
}

} // namespace Drennick
