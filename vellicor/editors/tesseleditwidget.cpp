/*
 * Moves the values of one session between the model and a tabbed form. setSession copies them into
 * the widgets, user edits are announced through dataChanged, and saveData puts the widgets' values
 * back into the session. The combo boxes carry the stored number as item data, which selectByData
 * and currentData use for loading and saving. saveData tests neither the name nor the port, so
 * validateData has to run before it.
 */
#include "tesseleditwidget.h"

#include "ui_tesseleditwidget.h"

#include "commonfields.h"
#include "editorsupport.h"
#include "passwordfields.h"
#include "portvalidator.h"

#include "vellicor/model/session.h"
#include "vellicor/model/sessionnode.h"
#include "vellicor/model/tesselsessionsettings.h"

using namespace EditorSupport;

TesselEditWidget::TesselEditWidget(QWidget *parent)
    : EditWidget(parent)
    , m_ui(std::make_unique<Ui::TesselEditWidgetClass>())
{
    // setupUi connects on_btnAuthKeyFilename_clicked by its name; renaming the button or the slot
    // cuts that link without a compile error.
    m_ui->setupUi(this);
    m_passwords = new PasswordFields(m_ui->txtPassword, m_ui->txtConfirmPassword,
        m_ui->chkSharePassword, QStringLiteral("SSH password"), this);
    // Link speeds are product words: not translated.
    const char *const speeds[] = { "Modem", "ISDN", "DSL", "T1", "LAN" };
    // The index is also the item data and so the number saved as the connection type: "DSL" is 2.
    // Reordering the array would give stored numbers another meaning.
    for (int i = 0; i < int(std::size(speeds)); ++i)
        m_ui->cboConnectionType->addItem(QString::fromLatin1(speeds[i]), i);
    fillNewInstance(m_ui->cboStartNewInstance);
    fillWindowMode(m_ui->cboWindowMode);
    m_ui->txtPort->setValidator(new PortValidator(1, 65535, m_ui->txtPort));

    using Text = void (EditWidget::*)(const QString &);
    // textEdited, like activated and clicked below, fires for user actions only, so the setters
    // called by setSession and clearData do not mark the editor as changed. The Text cast picks
    // the QString overload of dataChanged.
    for (QLineEdit *edit : { m_ui->txtName, m_ui->txtHost, m_ui->txtPort, m_ui->txtLogin,
             m_ui->txtRSI, m_ui->txtAuthKeyFilename })
        connect(edit, &QLineEdit::textEdited, this, Text(&EditWidget::dataChanged));
    m_passwords->connectEdits(this);
    for (QComboBox *combo :
        { m_ui->cboStartNewInstance, m_ui->cboWindowMode, m_ui->cboConnectionType })
        connect(combo, &QComboBox::activated, this, qOverload<int>(&EditWidget::dataChanged));
    for (QCheckBox *box : { m_ui->chkDelegateGSSCredentials, m_ui->chkFIPSMode, m_ui->chkSSHTunnel,
             m_ui->chkShowStatus })
        connect(box, &QCheckBox::clicked, this, qOverload<bool>(&EditWidget::dataChanged));
    // Has to follow the filling of the combo boxes, since it selects among their rows.
    clearData();
}

TesselEditWidget::~TesselEditWidget() = default;

QString TesselEditWidget::typeName() const
{
    return QStringLiteral("TESSEL");
}

// The fields are filled only if takeSession accepts the arguments; the General tab and the focus
// are set in either case.
void TesselEditWidget::setSession(
    QAbstractItemModel *model, RefPtr<SessionNode> node, const QModelIndex &index)
{
    if (takeSession(model, node, index)) {
        try {
            RefPtr<Session> session = node->session();
            const TesselSessionSettings settings = session->tesselSettings();
            m_ui->txtName->setText(session->name());
            selectByData(m_ui->cboStartNewInstance, session->newInstance());
            selectByData(m_ui->cboWindowMode, session->windowMode());
            m_ui->txtRSI->setText(settings.rsi());
            m_ui->txtAuthKeyFilename->setText(settings.authKeyFilename());
            selectByData(m_ui->cboConnectionType, settings.connectionType());
            m_ui->chkDelegateGSSCredentials->setChecked(settings.delegateGSSCredentials());
            m_ui->chkFIPSMode->setChecked(settings.fipsMode());
            m_ui->txtHost->setText(settings.host());
            m_ui->txtLogin->setText(settings.login());
            m_ui->txtPort->setText(QString::number(settings.port()));
            m_ui->chkSSHTunnel->setChecked(settings.tunnel());
            m_ui->chkShowStatus->setChecked(settings.showStatus());
            m_passwords->load(settings.password(), settings.passwordIsShared());
        } catch (...) {
        }
    }
    m_ui->tabWidget->setCurrentWidget(m_ui->tabGeneral);
    // As in the other editors, typing starts in the name.
    m_ui->txtName->setFocus();
}

// Gathers the labels of the fields at fault before reporting them together. The name is the only
// text compared with empty here. The password pair is checked only once the other fields have
// passed, because && stops at the first failure.
bool TesselEditWidget::validateData()
{
    QList<QLabel *> invalid;
    if (m_ui->txtName->text().isEmpty())
        invalid << m_ui->lblName;
    // Port 0 or an unfinished number is no port to connect to.
    if (!m_ui->txtPort->hasAcceptableInput())
        invalid << m_ui->lblPort;
    for (const auto &[field, label] : { std::pair { m_ui->txtName, m_ui->lblName },
             { m_ui->txtHost, m_ui->lblHost }, { m_ui->txtLogin, m_ui->lblLogin },
             { m_ui->txtRSI, m_ui->lblRSI }, { m_ui->txtAuthKeyFilename, m_ui->lblAuthKeyFilename } })
        requireStorable(invalid, field, label);
    return checkRequiredFields(invalid) && m_passwords->check();
}

void TesselEditWidget::clearData()
{
    m_passwords->clear();
    for (QLineEdit *edit : { m_ui->txtName, m_ui->txtRSI, m_ui->txtAuthKeyFilename, m_ui->txtHost,
             m_ui->txtLogin, m_ui->txtPort })
        edit->clear();
    m_ui->cboStartNewInstance->setCurrentIndex(0);
    m_ui->cboWindowMode->setCurrentIndex(0);
    // A default-constructed settings object supplies the values below, so the form follows the
    // model's defaults. The port is left empty instead.
    const TesselSessionSettings defaults;
    selectByData(m_ui->cboConnectionType, defaults.connectionType());
    m_ui->chkDelegateGSSCredentials->setChecked(defaults.delegateGSSCredentials());
    m_ui->chkSSHTunnel->setChecked(defaults.tunnel());
    m_ui->chkFIPSMode->setChecked(defaults.fipsMode());
    m_ui->chkShowStatus->setChecked(defaults.showStatus());
}

bool TesselEditWidget::saveData()
{
    // Having no session to write to counts as success.
    RefPtr<Session> session = sessionOf(node());
    if (!session)
        return true;
    // Works on a copy of the stored settings. The password goes first because it can fail:
    // returning at that point leaves the session untouched, its name included.
    TesselSessionSettings settings = session->tesselSettings();
    if (!m_passwords->storeInto(settings))
        return false;
    session->name() = m_ui->txtName->text();
    session->newInstance() = Session::NewInstance(currentData(m_ui->cboStartNewInstance));
    session->windowMode() = Session::WindowMode(currentData(m_ui->cboWindowMode));
    settings.setRSI(m_ui->txtRSI->text());
    settings.setAuthKeyFilename(m_ui->txtAuthKeyFilename->text());
    settings.setConnectionType(currentData(m_ui->cboConnectionType));
    settings.setDelegateGSSCredentials(m_ui->chkDelegateGSSCredentials->isChecked());
    settings.setFIPSMode(m_ui->chkFIPSMode->isChecked());
    settings.setHost(m_ui->txtHost->text());
    settings.setLogin(m_ui->txtLogin->text());
    // toInt gives 0 for text that is no number, so this relies on the port test in validateData.
    settings.setPort(m_ui->txtPort->text().toInt());
    settings.setTunnel(m_ui->chkSSHTunnel->isChecked());
    settings.setShowStatus(m_ui->chkShowStatus->isChecked());
    // Puts the edited copy back; without this the setters above would have no effect on the
    // session.
    session->settings() = QVariant::fromValue(settings);
    return true;
}

void TesselEditWidget::on_btnAuthKeyFilename_clicked()
{
    if (chooseKeyFile(this, m_ui->txtAuthKeyFilename, m_lastKeyFile))
        emit dataChanged();
}
