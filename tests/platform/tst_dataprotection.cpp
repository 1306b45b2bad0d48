#include "platform/dataprotection.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// Protection runs for real on key files in a temporary folder; "another user" is
// another roaming folder with a key of its own.
class TestDataProtection : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString userHome(const QString &name) const { return m_dir.filePath(name); }
    QString machineKey() const { return m_dir.filePath(QStringLiteral("machine/machine.key")); }

    void actAs(const QString &user)
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(userHome(user)));
    }

    static void writeKey(const QString &path, mode_t mode)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QByteArray bytes(32, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7 + 3);
        file.write(bytes);
        file.close();
        QCOMPARE(chmod(QFile::encodeName(path).constData(), mode), 0);
    }

    static QByteArray damaged(QByteArray blob, const QString &damage)
    {
        const int textSize = uchar(blob[6]) | (uchar(blob[7]) << 8);
        const int nonce = 8 + textSize;
        if (damage == "magic")
            blob[1] = 'X';
        else if (damage == "version")
            blob[4] = 2;
        else if (damage == "scope")
            blob[5] = char(blob[5] ^ 1);
        else if (damage == "unknown scope")
            blob[5] = 7;
        else if (damage == "description length")
            blob[6] = char(blob[6] - 1);
        else if (damage == "description")
            blob[8] = char(blob[8] ^ 0x20);
        else if (damage == "nonce")
            blob[nonce + 5] = char(blob[nonce + 5] ^ 1);
        else if (damage == "ciphertext")
            blob[nonce + 24] = char(blob[nonce + 24] ^ 1);
        else if (damage == "tag")
            blob[blob.size() - 1] = char(blob[blob.size() - 1] ^ 0x80);
        else if (damage == "truncated")
            blob.chop(1);
        else if (damage == "extended")
            blob.append('\0');
        else if (damage == "header only")
            blob.truncate(6);
        return blob;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        writeKey(machineKey(), 0644);
        qputenv("CORVANE_MACHINE_KEY", QFile::encodeName(machineKey()));
    }

    void init() { actAs(QStringLiteral("alice")); }

    void protection_data()
    {
        QTest::addColumn<bool>("localMachine");
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("accepted");
        const QStringList damages { "none", "magic", "version", "scope", "unknown scope",
            "description length", "description", "nonce", "ciphertext", "tag", "truncated",
            "extended", "header only" };
        for (bool machine : { false, true }) {
            for (const QString reader : { "same user", "another user", "machine key gone" }) {
                for (const QString &damage : damages) {
                    const bool keyFits = reader == "same user"
                        || (reader == "another user" && machine)
                        || (reader == "machine key gone" && !machine);
                    const QString name = QStringLiteral("%1/%2/%3")
                                             .arg(machine ? "machine" : "user", reader, damage);
                    QTest::newRow(qPrintable(name))
                        << machine << reader << damage << (keyFits && damage == "none");
                }
            }
        }
    }

    void protection()
    {
        QFETCH(bool, localMachine);
        QFETCH(QString, reader);
        QFETCH(QString, damage);
        QFETCH(bool, accepted);

        const QByteArray secret("p\xc3\xa4ssw0rd");
        QByteArray blob;
        QString error;
        QVERIFY2(protectData(secret, QStringLiteral("SSH password"), &blob, localMachine, &error),
            qPrintable(error));
        QVERIFY(!blob.contains(secret));

        const QString movedKey = machineKey() + QStringLiteral(".away");
        if (reader == "another user")
            actAs(QStringLiteral("bob"));
        else if (reader == "machine key gone")
            QVERIFY(QFile::rename(machineKey(), movedKey));

        QByteArray clear("untouched");
        QString description("untouched");
        const bool ok = unprotectData(damaged(blob, damage), &clear, &description, &error);
        if (reader == "machine key gone")
            QVERIFY(QFile::rename(movedKey, machineKey()));

        QCOMPARE(ok, accepted);
        if (accepted) {
            QCOMPARE(clear, secret);
            QCOMPARE(description, QStringLiteral("SSH password"));
        } else {
            QVERIFY(!error.isEmpty());
            QCOMPARE(clear, QByteArray("untouched"));
            QCOMPARE(description, QStringLiteral("untouched"));
        }
    }

    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("description");
        QTest::newRow("empty data, empty description") << QByteArray() << QString();
        QTest::newRow("empty data") << QByteArray() << QStringLiteral("telnet password");
        QTest::newRow("binary data")
            << QByteArray("\0\1\2\xff", 4) << QStringLiteral("rexec password");
        QTest::newRow("non-latin description")
            << QByteArray("x") << QStringLiteral("Passwort \u00fc\u4e2d");
        QTest::newRow("long data") << QByteArray(100000, 'a') << QStringLiteral("TESSEL password");
    }

    void roundTrip()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, description);
        for (bool machine : { false, true }) {
            QByteArray blob;
            QVERIFY(protectData(data, description, &blob, machine));
            QByteArray clear("old");
            QString text("old");
            QVERIFY(unprotectData(blob, &clear, &text));
            QCOMPARE(clear, data);
            QCOMPARE(text, description);
        }
    }

    void nonceIsFresh()
    {
        QByteArray a, b;
        QVERIFY(protectData("same", QString(), &a, false));
        QVERIFY(protectData("same", QString(), &b, false));
        QVERIFY(a != b);
    }

    void userKeyMadeOnFirstUse()
    {
        actAs(QStringLiteral("carol"));
        const QString path = userKeyPath();
        QVERIFY(path.startsWith(userHome(QStringLiteral("carol"))));
        QVERIFY(!QFile::exists(path));
        QByteArray blob;
        QVERIFY(protectData("x", QString(), &blob, false));
        struct stat st {
        };
        QCOMPARE(stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        QCOMPARE(st.st_size, off_t(32));
        QCOMPARE(stat(QFile::encodeName(QFileInfo(path).path()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        // The same key is used again, not replaced.
        QByteArray clear;
        QString description;
        QVERIFY(unprotectData(blob, &clear, &description));
    }

    // A key that others can read or replace is refused, never used or rewritten.
    void refusedKeys_data()
    {
        QTest::addColumn<bool>("machine");
        QTest::addColumn<QString>("fault");
        QTest::newRow("user key readable by group") << false << "key 0640";
        QTest::newRow("user key readable by all") << false << "key 0644";
        QTest::newRow("user key folder open") << false << "folder 0755";
        QTest::newRow("user key of another user") << false << "key owner";
        QTest::newRow("user key folder of another user") << false << "folder owner";
        QTest::newRow("user key is a link") << false << "key link";
        QTest::newRow("user key folder is a link") << false << "folder link";
        QTest::newRow("user key short") << false << "key short";
        QTest::newRow("user key is a FIFO") << false << "key fifo";
        QTest::newRow("machine key is a FIFO") << true << "key fifo";
        QTest::newRow("machine key missing") << true << "missing";
        QTest::newRow("machine key writable by all") << true << "key 0666";
        QTest::newRow("machine key of another user") << true << "key owner";
        QTest::newRow("machine key short") << true << "key short";
    }

    void refusedKeys()
    {
        QFETCH(bool, machine);
        QFETCH(QString, fault);
        actAs(QStringLiteral("dave-") + QString::fromLatin1(QTest::currentDataTag()));
        qputenv("CORVANE_MACHINE_KEY", QFile::encodeName(m_dir.filePath(QTest::currentDataTag())));
        const QString key = machine ? machineKeyPath() : userKeyPath();
        const QString folder = QFileInfo(key).path();
        if (fault == "folder link") {
            const QString real = m_dir.filePath(QStringLiteral("real-keys"));
            QVERIFY(QDir().mkpath(real));
            QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
            QVERIFY(QFile::link(real, folder));
        }
        QDir().mkpath(folder);
        if (!machine)
            QCOMPARE(chmod(QFile::encodeName(folder).constData(), 0700), 0);
        const passwd *nobody = getpwnam("nobody");
        QVERIFY(nobody);
        const QByteArray keyName = QFile::encodeName(key);
        if (fault == "key link") {
            writeKey(key + ".real", 0600);
            QVERIFY(QFile::link(key + ".real", key));
        } else if (fault == "key fifo") {
            QCOMPARE(mkfifo(keyName.constData(), machine ? 0644 : 0600), 0);
        } else if (fault != "missing") {
            writeKey(key, machine ? 0644 : 0600);
        }
        if (fault.startsWith("key 0"))
            QCOMPARE(chmod(keyName.constData(), mode_t(fault.mid(4).toUInt(nullptr, 8))), 0);
        else if (fault == "folder 0755")
            QCOMPARE(chmod(QFile::encodeName(folder).constData(), 0755), 0);
        else if (fault == "key owner" || fault == "folder owner") {
            if (geteuid() != 0)
                QSKIP("needs root to give a file to another user");
            const QByteArray target = fault == "key owner" ? keyName : QFile::encodeName(folder);
            QCOMPARE(chown(target.constData(), nobody->pw_uid, nobody->pw_gid), 0);
        } else if (fault == "key short") {
            QVERIFY(QFile::resize(key, 16));
        }
        QFile original(key);
        // Opening the FIFO here would wait for a writer, as the code under test must not.
        const QByteArray before = fault != "key fifo" && original.open(QIODevice::ReadOnly)
            ? original.readAll()
            : QByteArray();
        original.close();

        QByteArray blob("old");
        QString error;
        QVERIFY(!protectData("secret", QString(), &blob, machine, &error));
        QVERIFY(blob.isEmpty());
        QVERIFY2(error.contains(key) || error.contains(folder), qPrintable(error));
        if (!before.isEmpty()) {
            QVERIFY(original.open(QIODevice::ReadOnly));
            QCOMPARE(original.readAll(), before);
        }
        QVERIFY(!QFile::exists(machineKey() + ".x")); // nothing made beside it
        qputenv("CORVANE_MACHINE_KEY", QFile::encodeName(machineKey()));
    }

    void machineKeyPathSetting()
    {
        qunsetenv("CORVANE_MACHINE_KEY");
        QCOMPARE(machineKeyPath(), QStringLiteral("/var/lib/corvane/machine.key"));
        setMachineKeyPath(QStringLiteral("/elsewhere/machine.key"));
        QCOMPARE(machineKeyPath(), QStringLiteral("/elsewhere/machine.key"));
        qputenv("CORVANE_MACHINE_KEY", QFile::encodeName(machineKey()));
        QCOMPARE(machineKeyPath(), machineKey());
        setMachineKeyPath(QString());
    }

    // The install step makes the machine key once, for every local user, and never
    // replaces it.
    void installScript()
    {
        if (geteuid() != 0)
            QSKIP("the machine key is made by root");
        const QString key = m_dir.filePath(QStringLiteral("installed/var/machine.key"));
        const QString script = QStringLiteral(CORVANE_SOURCE_DIR "/scripts/install-machine-key.sh");
        QCOMPARE(QProcess::execute(script, { key }), 0);
        struct stat st {
        };
        QCOMPARE(stat(QFile::encodeName(key).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0644));
        QCOMPARE(st.st_uid, uid_t(0));
        QCOMPARE(st.st_size, off_t(32));
        QCOMPARE(stat(QFile::encodeName(QFileInfo(key).path()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0755));
        QFile file(key);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray first = file.readAll();
        file.close();
        QCOMPARE(QProcess::execute(script, { key }), 0);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), first);
        QCOMPARE(QDir(QFileInfo(key).path())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { "machine.key" });

        qputenv("CORVANE_MACHINE_KEY", QFile::encodeName(key));
        QByteArray blob;
        const bool ok = protectData("shared", QString(), &blob, true);
        qputenv("CORVANE_MACHINE_KEY", QFile::encodeName(machineKey()));
        QVERIFY(ok);
    }

    // An independent implementation of the construction opens our blob.
    void crossCheckWithPyNaCl()
    {
        // Debian's interpreter, which python3-nacl installs into, not one earlier in PATH.
        const QString interpreter = QFile::exists(QStringLiteral("/usr/bin/python3"))
            ? QStringLiteral("/usr/bin/python3")
            : QStringLiteral("python3");
        if (QProcess::execute(interpreter, { "-c", "import nacl.bindings" }) != 0)
            QSKIP("python3-nacl is not installed");
        QByteArray blob;
        QVERIFY(protectData("hunter2", QStringLiteral("rlogin password"), &blob, true));
        const QString script = QStringLiteral(
            "import sys, struct\n"
            "from nacl.bindings import crypto_aead_xchacha20poly1305_ietf_decrypt as d\n"
            "key = open(sys.argv[1], 'rb').read()\n"
            "blob = bytes.fromhex(sys.argv[2])\n"
            "assert blob[:4] == b'CVDP' and blob[4] == 1 and blob[5] == 1\n"
            "n = struct.unpack('<H', blob[6:8])[0]\n"
            "ad = blob[:8 + n]\n"
            "nonce = blob[8 + n:32 + n]\n"
            "sys.stdout.write(ad[8:].decode() + '|' + d(blob[32 + n:], ad, nonce, "
            "key).decode())\n");
        QProcess python;
        python.start(
            interpreter, { "-c", script, machineKey(), QString::fromLatin1(blob.toHex()) });
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.readAllStandardError(), QByteArray());
        QCOMPARE(python.readAllStandardOutput(), QByteArray("rlogin password|hunter2"));
    }
};

QTEST_GUILESS_MAIN(TestDataProtection)
#include "tst_dataprotection.moc"
