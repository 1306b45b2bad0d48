#pragma once

#include <QObject>
#include <QPointer>

class UserOptionsMediator;

namespace Corvane
{

// Writes the warning's "Never show this again" into the user option
// DontShowTesselWarningDlg when the warning it is connected to ends with OK.
// The options store is not owned.
class TesselWarningDlgSaver final : public QObject
{
    Q_OBJECT

public:
    TesselWarningDlgSaver(QObject *parent, UserOptionsMediator *options);

public slots:
    void finished();

private:
    QPointer<UserOptionsMediator> m_options;
};

// Shows the warning without waiting when the option allows it, with its saver,
// both children of parent and both deleted when it ends. Returns the warning, or
// null when it was not shown.
class TesselWarningDlg;
TesselWarningDlg *showTesselWarning(QWidget *parent, UserOptionsMediator *options);

} // namespace Corvane
