/*
 * Makes a helper program crash for real and checks what remains: its exit status, the dump file
 * and the trace of a started reporter. The main test crosses kinds of crash with states of the
 * reporter, reads the dump back with parseDump, turns the program counter into a file offset with
 * fileOffset and compares the line addr2line gives with the one crashLine finds in the source. Two
 * more tests cover a dump that cannot be written and a dump folder that is refused. The helper's
 * cache folder is always placed in a temporary folder, so the user's own cache stays out of it.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

// Real crashes of a helper linked with the filter, with a stand-in reporter beside
// it; the dump is read back by its documented format and addr2line judges the
// recorded program counter.
class TestCrashFilter : public QObject
{
    Q_OBJECT

private:
    // Each handle_ option set to 0 stops the sanitizer from installing its own handler for that
    // signal. Leak detection is off because a leak report at exit would change the exit code that
    // crash() compares.
    static constexpr char SanitizerOptions[] = "handle_segv=0:handle_sigbus=0:handle_sigill=0:"
                                               "handle_sigfpe=0:handle_abort=0:detect_leaks=0";

    // The fields are keyed by the first word of their line, and a repeated word keeps its last
    // value. For registers just the names are kept. The maps text is in the form of
    // /proc/self/maps, which fileOffset takes apart.
    struct Dump {
        QMap<QString, QString> fields;
        QStringList registers;
        quint64 stackStart = 0;
        QByteArray stack;
        QString maps;
    };

    static QString testBin(const char *name)
    {
        return QStringLiteral(CORVANE_TEST_BIN_DIR "/") + QLatin1String(name);
    }

    // Reads a dump; an empty error means it follows the format throughout.
    static Dump parseDump(const QByteArray &bytes, QString *error)
    {
        Dump dump;
        // One position moves through the whole dump, advanced by line() and by the copy of the
        // stack. The stack is raw bytes that may contain newlines, so the dump cannot be split
        // into lines beforehand.
        qsizetype at = 0;
        const auto line = [&]() -> QByteArray {
            const qsizetype end = bytes.indexOf('\n', at);
            // Text without a closing newline counts as the end of the dump and gives an empty
            // line.
            if (end < 0) {
                at = bytes.size();
                return QByteArray();
            }
            const QByteArray text = bytes.mid(at, end - at);
            at = end + 1;
            return text;
        };
        if (line() != "CORVANE CRASH DUMP 1") {
            *error = QStringLiteral("no dump header");
            return dump;
        }
        for (;;) {
            const QByteArray text = line();
            // Reached on a blank line and at the end of the bytes, so the loop also ends on a dump
            // that was cut off.
            if (text.isEmpty()) {
                *error = QStringLiteral("no stack section");
                return dump;
            }
            const QList<QByteArray> parts = text.split(' ');
            if (parts.at(0) == "register") {
                dump.registers << QString::fromLatin1(parts.value(1));
            } else if (parts.at(0) == "stack") {
                bool okStart = false, okLength = false;
                // Start and length are hexadecimal: "stack 7ffc1000 200" announces 512 bytes from
                // address 0x7ffc1000. A missing part becomes an empty string, which fails to
                // convert and clears its flag.
                dump.stackStart = parts.value(1).toULongLong(&okStart, 16);
                const qsizetype length = qsizetype(parts.value(2).toULongLong(&okLength, 16));
                // The extra byte is the newline that has to follow the raw bytes.
                if (!okStart || !okLength || length > 64 * 1024 || at + length + 1 > bytes.size()) {
                    *error = QStringLiteral("bad stack section: ") + QString::fromLatin1(text);
                    return dump;
                }
                dump.stack = bytes.mid(at, length);
                at += length;
                // The position now stands on that newline, so the line read is empty. Any other
                // byte here means the announced length does not match the data.
                if (line() != "") {
                    *error = QStringLiteral("stack section not closed");
                    return dump;
                }
                break;
            } else {
                // Takes the whole rest of the line and not just the second word, so a program path
                // with blanks stays in one piece.
                dump.fields.insert(QString::fromLatin1(parts.at(0)),
                    QString::fromUtf8(text.mid(parts.at(0).size() + 1)));
            }
        }
        // The closing "end" shows that the dump was written to its last line.
        if (line() != "maps" || !bytes.endsWith("end\n")) {
            *error = QStringLiteral("no maps section");
            return dump;
        }
        // The 4 is the length of "end" with its newline, which is not part of the maps.
        dump.maps = QString::fromUtf8(bytes.mid(at, bytes.size() - at - 4));
        return dump;
    }

    // The file offset of address within the mapping of file, as addr2line wants it.
    static QString fileOffset(const QString &maps, const QString &file, quint64 address)
    {
        // The groups are the start, the end, the offset in the file and the path. The parts
        // matched without a group are the permissions, the device and the inode.
        const QRegularExpression entry(
            QStringLiteral("^([0-9a-f]+)-([0-9a-f]+) \\S+ ([0-9a-f]+) \\S+ \\S+\\s+(.*)$"));
        for (const QString &text : maps.split(QLatin1Char('\n'))) {
            const auto match = entry.match(text);
            // A program is usually mapped in several pieces, one line for each, so the search goes
            // on until a piece holds the address.
            if (!match.hasMatch() || match.captured(4) != file)
                continue;
            const quint64 start = match.captured(1).toULongLong(nullptr, 16);
            const quint64 end = match.captured(2).toULongLong(nullptr, 16);
            // The end is the first address past the piece. With a start of 0x55d0c0001000 and an
            // offset of 0x1000, address 0x55d0c0001234 gives 0x234 + 0x1000 = 0x1234.
            if (address >= start && address < end)
                return QStringLiteral("0x%1").arg(
                    address - start + match.captured(3).toULongLong(nullptr, 16), 0, 16);
        }
        return QString();
    }

    static int crashLine(const QString &kind)
    {
        QFile source(QStringLiteral(CORVANE_SOURCE_DIR "/tests/doubles/crashme.cpp"));
        if (!source.open(QIODevice::ReadOnly))
            return -1;
        const QStringList lines = QString::fromUtf8(source.readAll()).split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            // The line is found by its marker, so the source can change without a number to update
            // here. The marker must end the line, with no blank after it. Lines count from 1 and
            // the list from 0, hence i + 1. The -1 for a missing marker matches no line of
            // addr2line.
            if (lines.at(i).endsWith(QStringLiteral("// crash-line: ") + kind))
                return i + 1;
        }
        return -1;
    }

    static QMap<QString, QString> readStubLog(const QString &path)
    {
        QMap<QString, QString> seen;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return seen;
        for (const QString &text :
            QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // Splits at the first blank alone, so that a logged path may contain blanks itself.
            const qsizetype blank = text.indexOf(QLatin1Char(' '));
            seen.insert(text.left(blank), text.mid(blank + 1));
        }
        return seen;
    }

private slots:
    void crash_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reporter");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("line"); // where the program counter points, if in crashme
        // An empty line means that the program counter is not compared with a source line for that
        // kind. The thread-segv kind shares the marker of segv.
        const struct {
            const char *kind;
            int signal;
            const char *line;
        } kinds[] = {
            { "segv", SIGSEGV, "segv" },
            { "fpe", SIGFPE, "fpe" },
            { "abort", SIGABRT, "" },
            { "exception", SIGABRT, "" },
            { "overflow", SIGSEGV, "" },
            { "thread-segv", SIGSEGV, "segv" },
            { "thread-overflow", SIGSEGV, "" },
        };
        for (const auto &kind : kinds) {
            for (const char *reporter : { "present", "absent", "not executable" }) {
                QTest::addRow("%s/Mendrel %s", kind.kind, reporter)
                    << QString::fromLatin1(kind.kind) << QString::fromLatin1(reporter)
                    << kind.signal << QString::fromLatin1(kind.line);
            }
        }
    }

    void crash()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reporter);
        QFETCH(int, signal);
        QFETCH(QString, line);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The program is copied so that each row decides what lies beside it, without touching the
        // build folder.
        const QString program = dir.filePath(QStringLiteral("crashme"));
        QVERIFY(QFile::copy(testBin("crashme"), program));
        const QString mendrel = dir.filePath(QStringLiteral("Mendrel"));
        if (reporter != "absent") {
            QVERIFY(QFile::copy(testBin("mendrel-stub"), mendrel));
            // The file is there but cannot be run, and the outcome must be the same as with no
            // reporter at all.
            if (reporter == "not executable")
                QVERIFY(QFile::setPermissions(mendrel, QFile::ReadOwner | QFile::WriteOwner));
        }
        const QString stubLog = dir.filePath(QStringLiteral("mendrel.log"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("MENDREL_STUB_LOG"), stubLog);
        // In a sanitizer build, the crashes are the filter's to handle.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), SanitizerOptions);

        QProcess crashme;
        crashme.setProcessEnvironment(environment);
        crashme.start(program, { kind });
        QVERIFY(crashme.waitForStarted(30000));
        const qint64 pid = crashme.processId();
        QVERIFY(crashme.waitForFinished(30000));

        if (reporter == "present") {
            // Handled: the reporter started, the program ended with 128 + signal.
            QCOMPARE(crashme.exitStatus(), QProcess::NormalExit);
            // On Linux this is 139 for SIGSEGV (11) and 134 for SIGABRT (6).
            QCOMPARE(crashme.exitCode(), 128 + signal);
            // The reporter is a process of its own and may write its log after the crashed program
            // has ended, so the log is waited for.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(stubLog), 10000);
        } else {
            // The system's handling: killed by the signal, no reporter.
            QCOMPARE(crashme.exitStatus(), QProcess::CrashExit);
            QVERIFY(!QFile::exists(stubLog));
        }

        // A stack overflow is announced on the standard error, and nothing else is.
        const QByteArray bar(33, '!');
        const QByteArray announcement
            = bar + "\nEXCEPTION_STACK_OVERFLOW occurred\n" + bar + "\n";
        // The comparison works both ways: the text must be there for overflow and thread-overflow,
        // and must be missing for the other kinds.
        QCOMPARE(crashme.readAllStandardError().contains(announcement), kind.endsWith("overflow"));

        const QDir dumps(dir.filePath(QStringLiteral("cache/corvane")));
        const QStringList names = dumps.entryList(QDir::Files);
        // Exactly one file, so first() below is the dump and nothing half-written lies next to it.
        QCOMPARE(names.size(), 1);
        QVERIFY2(
            QRegularExpression(QStringLiteral("^corvane.*\\.dmp$")).match(names.first()).hasMatch(),
            qPrintable(names.first()));
        const QString dumpPath = dumps.filePath(names.first());
        struct stat st {
        };
        QCOMPARE(stat(QFile::encodeName(dumpPath).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));

        if (reporter == "present") {
            const auto seen = readStubLog(stubLog);
            QCOMPARE(seen.value("argc"), QStringLiteral("2"));
            // The reporter is started under the name of the crashed program, not its own, with the
            // dump as its single argument.
            QCOMPARE(seen.value("argv[0]"), QStringLiteral("crashme"));
            QCOMPARE(seen.value("argv[1]"), dumpPath);
        }

        QFile file(dumpPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString error;
        const Dump dump = parseDump(file.readAll(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Just the first word is the number, and text may follow it.
        QCOMPARE(dump.fields.value("signal").section(QLatin1Char(' '), 0, 0).toInt(), signal);
        QCOMPARE(dump.fields.value("program"), program);
        QCOMPARE(dump.fields.value("pid").toLongLong(), pid);
        // On Linux the main thread's id equals the process id, so a difference shows that the
        // crashing thread was recorded.
        if (kind.startsWith("thread-"))
            QVERIFY(dump.fields.value("tid") != dump.fields.value("pid"));
        if (kind == "segv" || kind == "thread-segv")
            QCOMPARE(dump.fields.value("address").toULongLong(nullptr, 16), 0ULL);
#if defined(__x86_64__)
        QVERIFY(dump.registers.contains("rip"));
        QCOMPARE(dump.registers.size(), 23);
#endif
        QVERIFY(!dump.stack.isEmpty());
        QVERIFY(dump.maps.contains(QStringLiteral("[stack]")));

        if (!line.isEmpty()) {
            const quint64 pc = dump.fields.value("pc").toULongLong(nullptr, 16);
            const QString offset = fileOffset(dump.maps, program, pc);
            QVERIFY2(!offset.isEmpty(), "the program counter is not in crashme");
            // This comes after the other checks of the dump, so they still run where the tool is
            // missing.
            if (QStandardPaths::findExecutable(QStringLiteral("addr2line")).isEmpty())
                QSKIP("addr2line is not installed");
            QProcess addr2line;
            addr2line.start(QStringLiteral("addr2line"), { "-e", program, offset });
            QVERIFY(addr2line.waitForFinished(30000));
            // A build through a compiler cache records the source relative to the build
            // folder ("build/../tests/..."): compare the cleaned path.
            QString where = QString::fromUtf8(addr2line.readAllStandardOutput()).trimmed();
            // The last colon parts the path from the line number, so the number is kept out of the
            // path cleaning.
            const qsizetype colon = where.lastIndexOf(QLatin1Char(':'));
            if (colon > 0)
                where = QDir::cleanPath(where.left(colon)) + where.mid(colon);
            // Compares the beginning alone, because addr2line may add a note such as a
            // discriminator after the line number.
            QVERIFY2(where.startsWith(
                         QStringLiteral("%1:%2")
                             .arg(QStringLiteral(CORVANE_SOURCE_DIR "/tests/doubles/crashme.cpp"))
                             .arg(crashLine(line))),
                qPrintable(where));
        }
    }

    // The dump cannot be written: the system's handling, no reporter, no file.
    void dumpNotWritable()
    {
        // Root may write to a folder whatever its mode, so the chmod below would stop nothing if
        // the crash ran as root.
        if (geteuid() != 0)
            QSKIP("needs root to run the crash as another user");
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("setpriv is missing");
        const passwd *nobody = getpwnam("nobody");
        QVERIFY(nobody);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // QTemporaryDir makes a folder for its owner alone, and the other user has to get in to
        // run the program.
        QCOMPARE(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        const QString program = dir.filePath(QStringLiteral("crashme"));
        QVERIFY(QFile::copy(testBin("crashme"), program));
        QVERIFY(QFile::copy(testBin("mendrel-stub"), dir.filePath(QStringLiteral("Mendrel"))));
        const QString cache = dir.filePath(QStringLiteral("cache"));
        QVERIFY(QDir().mkpath(cache));
        QCOMPARE(chown(QFile::encodeName(cache).constData(), nobody->pw_uid, nobody->pw_gid), 0);
        // Placed in a folder the other user can write to, so that a reporter that did start could
        // leave its log and be noticed.
        const QString stubLog = cache + QStringLiteral("/mendrel.log");

        QProcess crashme;
        // setpriv and env each replace themselves with the program they run, so the exit status
        // seen below is that of crashme itself.
        crashme.start(QStringLiteral("setpriv"),
            { "--reuid", QString::number(nobody->pw_uid), "--regid",
                QString::number(nobody->pw_gid), "--clear-groups", "env", "XDG_CACHE_HOME=" + cache,
                "MENDREL_STUB_LOG=" + stubLog, program, "segv", "--wait" });
        QVERIFY(crashme.waitForReadyRead(30000));
        // The folder must already exist for the chmod that follows, so the test waits for this
        // line before it goes on.
        QCOMPARE(crashme.readLine(), QByteArray("ready\n"));
        const QByteArray folder = QFile::encodeName(cache + QStringLiteral("/corvane"));
        // Mode 0500 lets the owner list and enter the folder but create nothing in it. The newline
        // sent next lets the program go on to its crash.
        QCOMPARE(chmod(folder.constData(), 0500), 0);
        crashme.write("\n");
        crashme.closeWriteChannel();
        QVERIFY(crashme.waitForFinished(30000));
        QCOMPARE(crashme.exitStatus(), QProcess::CrashExit);
        QVERIFY(!QFile::exists(stubLog));
        QVERIFY(QDir(QFile::decodeName(folder)).entryList(QDir::Files).isEmpty());
    }

    // A private folder that others may use is refused at install.
    void looseFolderRefused()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath(QStringLiteral("cache/corvane"));
        QVERIFY(QDir().mkpath(folder));
        // Set with chmod, since the mode mkpath gives depends on the umask. The 5 for group and
        // for others is what makes the folder too open.
        QCOMPARE(chmod(QFile::encodeName(folder).constData(), 0755), 0);
        QProcess crashme;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
        crashme.setProcessEnvironment(environment);
        crashme.start(testBin("crashme"), { "segv" });
        QVERIFY(crashme.waitForFinished(30000));
        // A normal exit with code 3 shows that the program stopped by itself, before the crash it
        // was asked for.
        QCOMPARE(crashme.exitStatus(), QProcess::NormalExit);
        QCOMPARE(crashme.exitCode(), 3);
        QVERIFY(crashme.readAllStandardError().contains("others may use it"));
        QVERIFY(QDir(folder).entryList(QDir::Files).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCrashFilter)
#include "tst_crashfilter.moc"
