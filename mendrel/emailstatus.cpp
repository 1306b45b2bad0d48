/*
 * Shows the progress of a report as enabled, disabled or blinking pictures with a status text.
 * Each step method goes through setStep() and, except for completed(), starts or stops the
 * blinking. One timer and one label pointer serve all pictures, so starting a blink replaces the
 * one before. show() starts the report through ThePeople, which calls the step methods back as the
 * work proceeds.
 */
#include "mendrel/emailstatus.h"

#include "ui_emailstatus.h"

#include "mendrel/thepeople.h"

namespace
{
constexpr int BlinkIntervalMs = 300;
}

EmailStatus::EmailStatus(ThePeople *people)
    : m_ui(std::make_unique<Ui::EmailStatusClass>())
    , m_people(people)
{
    m_ui->setupUi(this);
    setWindowTitle(tr("Crash Reporting Tool - %1").arg(QCoreApplication::applicationName()));
    m_timer.setInterval(BlinkIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &EmailStatus::animate);
    hide();
}

EmailStatus::~EmailStatus() = default;

QString EmailStatus::statusText() const
{
    return m_ui->lblStatusMessage->text();
}

void EmailStatus::setStep(QLabel *label, bool enabled, const QString &text)
{
    label->setEnabled(enabled);
    m_ui->lblStatusMessage->setText(text);
}

void EmailStatus::startPreparing()
{
    setStep(m_ui->lblPreparing, true, tr("Preparing crash report"));
    startBlinking(m_ui->lblPreparing);
}

void EmailStatus::donePreparing()
{
    // Enabling again matters: the last blink may have left the picture disabled, and
    // stopBlinking() does not restore it.
    setStep(m_ui->lblPreparing, true, tr("Finished preparing crash report"));
    stopBlinking();
}

void EmailStatus::failedPreparing()
{
    setStep(m_ui->lblPreparing, false, tr("An error occured while preparing the crash report"));
    stopBlinking();
}

void EmailStatus::startComposing()
{
    setStep(m_ui->lblComposingEmail, true, tr("Composing crash report"));
    startBlinking(m_ui->lblComposingEmail);
}

void EmailStatus::doneComposing()
{
    setStep(m_ui->lblComposingEmail, true, tr("Finished composing crash report"));
    stopBlinking();
}

void EmailStatus::failedComposing()
{
    setStep(
        m_ui->lblComposingEmail, false, tr("An error occured while composing the crash report"));
    stopBlinking();
}

void EmailStatus::failedSending()
{
    setStep(m_ui->lblComposingEmail, false, tr("An error occured while sending the crash report"));
    stopBlinking();
}

void EmailStatus::completed()
{
    // Leaves the timer alone, as ThePeople calls doneComposing() first, which stops it.
    setStep(m_ui->lblReportComplete, true, tr("Crash report has been sent"));
    m_ui->btnClose->setEnabled(true);
}

// Hides the base class's show(), which is not virtual, so the report starts only when the call is
// made through EmailStatus. A failure to start has already set its status text when the window
// appears.
void EmailStatus::show()
{
    m_people->startZip();
    QDialog::show();
}

void EmailStatus::animate()
{
    if (!m_blinking)
        return;
    m_blinking->setEnabled(m_blink);
    m_blink = !m_blink;
}

void EmailStatus::on_btnClose_clicked()
{
    close();
}

void EmailStatus::startBlinking(QLabel *label)
{
    // The first tick, at 300 ms, enables a picture that is already enabled; the first visible
    // change comes at 600 ms.
    m_blink = true;
    m_blinking = label;
    m_timer.start();
}

void EmailStatus::stopBlinking()
{
    m_blink = false;
    m_blinking = nullptr;
    m_timer.stop();
}
