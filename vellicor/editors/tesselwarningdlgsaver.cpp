/*
 * Shows the warning unless the option suppresses it, and ties both the saving of the check box and
 * the deletion of the two objects to the dialog's finished signal.
 */
#include "tesselwarningdlgsaver.h"

#include "tesselwarningdlg.h"

#include "vellicor/store/useroptionsmediator.h"

namespace Corvane
{

TesselWarningDlgSaver::TesselWarningDlgSaver(QObject *parent, UserOptionsMediator *options)
    : QObject(parent)
    , m_options(options)
{
}

void TesselWarningDlgSaver::finished()
{
    // sender() is set only while a signal is being delivered, so a direct call of this slot
    // changes nothing.
    const auto *dialog = qobject_cast<const TesselWarningDlg *>(sender());
    if (!dialog || dialog->result() != QDialog::Accepted || !m_options)
        return;
    m_options->dontShowTesselWarningDlg() = dialog->neverShowAgain();
}

TesselWarningDlg *showTesselWarning(QWidget *parent, UserOptionsMediator *options)
{
    if (!options || options->dontShowTesselWarningDlg())
        return nullptr;
    auto *warning = new TesselWarningDlg(parent);
    // deleteLater waits for the event loop, so the saver, though connected later, still finds the
    // dialog alive.
    QObject::connect(warning, &QDialog::finished, warning, &QObject::deleteLater);
    auto *saver = new TesselWarningDlgSaver(parent, options);
    QObject::connect(warning, &QDialog::finished, saver, &TesselWarningDlgSaver::finished);
    QObject::connect(warning, &QDialog::finished, saver, &QObject::deleteLater);
    warning->show();
    warning->activateWindow();
    return warning;
}

} // namespace Corvane
