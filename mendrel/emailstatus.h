#pragma once

#include <QDialog>
#include <QTimer>

#include <memory>

namespace Ui
{
class EmailStatusClass;
}
class QLabel;
class ThePeople;

// The status window of a report being sent: three pictures for preparing,
// composing and done (the active one blinks), a status text, and Close, which is
// enabled only once the report was sent. Closing it ends the program, and with it
// any transfer still running.
class EmailStatus final : public QDialog
{
    Q_OBJECT

public:
    explicit EmailStatus(ThePeople *people);
    ~EmailStatus() override;

    QString statusText() const;

public slots:
    void startPreparing();
    void donePreparing();
    void failedPreparing();
    void startComposing();
    void doneComposing();
    void failedComposing();
    void failedSending();
    void completed();
    // Starts the report, then shows the window.
    void show();
    void animate();

private slots:
    void on_btnClose_clicked();

private:
    void setStep(QLabel *label, bool enabled, const QString &text);
    void startBlinking(QLabel *label);
    void stopBlinking();

    std::unique_ptr<Ui::EmailStatusClass> m_ui;
    ThePeople *m_people;
    bool m_blink = false;
    QLabel *m_blinking = nullptr;
    QTimer m_timer;
};
