/*
 * Lets a settings tab work on a real configuration file and reads the result with a separate XML
 * tool, so a mistake shared by the store's reader and writer cannot hide. A check returns its
 * first fault as text for the test's failure message. Message boxes are answered through a hook
 * common to the whole process, so one BoxAnswers should exist at a time.
 */
#include "configfixture.h"

#include "vellicor/shell/settingstab.h"
#include "vellicor/store/configmediator.h"
#include "vellicor/store/tmessagebox.h"

#include <QAbstractButton>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

ConfigFixture::ConfigFixture(const QString &snippet)
    : m_userPath(m_dir.filePath(QStringLiteral("XServer.config")))
{
    QFile file(m_userPath);
    if (file.open(QIODevice::WriteOnly))
        file.write(QStringLiteral("<Configuration>%1</Configuration>\n").arg(snippet).toUtf8());
    file.close();
    m_config = std::make_unique<ConfigMediator>(QStringList(), m_userPath);
}

// Defined here because the header only declares ConfigMediator, and unique_ptr needs the full type
// to delete it.
ConfigFixture::~ConfigFixture() = default;

// string() gives the text of the first matching node, and an empty text if none matches, so a
// missing element looks like an empty one. It also turns a count() into digits.
QString ConfigFixture::xpath(const QString &expression) const
{
    QProcess xmllint;
    xmllint.start(QStringLiteral("xmllint"),
                  {QStringLiteral("--xpath"), QStringLiteral("string(%1)").arg(expression),
                   m_userPath});
    if (!xmllint.waitForFinished(10000))
        return QStringLiteral("<xmllint did not finish>");
    return QString::fromUtf8(xmllint.readAllStandardOutput()).trimmed();
}

QString ConfigFixture::mismatch(const QStringList &expectations) const
{
    for (const QString &expectation : expectations) {
        // Split at the first equals sign: "count(/a)=5" gives "count(/a)" and "5". The expression
        // itself must therefore contain none.
        const qsizetype equals = expectation.indexOf(QLatin1Char('='));
        const QString expression = expectation.left(equals);
        const QString expected = expectation.mid(equals + 1);
        const QString actual = xpath(expression);
        if (actual != expected)
            return QStringLiteral("%1: '%2', expected '%3'").arg(expression, actual, expected);
    }
    return QString();
}

void ConfigFixture::connectSaves(SettingsTab &tab)
{
    QObject::connect(&tab, &SettingsTab::stateSaved, m_config.get(),
                     qOverload<>(&ConfigMediator::saveToFile));
}

// Needs connectSaves() first, as the save signal is what makes the store write the file that is
// compared here.
QString ConfigFixture::applyAndCompare(SettingsTab &tab, const QStringList &expectations)
{
    if (!tab.isFormChanged())
        return QStringLiteral("the tab reports no change before Apply");
    if (!tab.saveState())
        return QStringLiteral("the tab refused its input");
    return mismatch(expectations);
}

BoxAnswers::BoxAnswers(QList<int> answers)
    : m_texts(std::make_shared<QStringList>())
{
    // The hook shares the queue and the texts through these pointers, so each box takes the next
    // answer and texts() sees what was added.
    auto queue = std::make_shared<QList<int>>(std::move(answers));
    auto texts = m_texts;
    TMessageBox::setShowHook([queue, texts](QMessageBox *box) {
        texts->append(box->text());
        // With no answers left, NoButton matches no button and the box is rejected. An answer the
        // box has no button for ends the same way.
        const int answer = queue->isEmpty() ? int(QMessageBox::NoButton) : queue->takeFirst();
        // Pressed once the box's own loop runs; a box not answered is closed the same way.
        QTimer::singleShot(0, box, [box, answer] {
            if (QAbstractButton *button = box->button(QMessageBox::StandardButton(answer)))
                button->click();
            else
                box->reject();
        });
    });
}

BoxAnswers::~BoxAnswers()
{
    TMessageBox::setShowHook({});
}
