/*
 * Moves the network values between the store and the widgets and reports whether they differ.
 * setData loads, each edit leads to a comparison through checkFormChanged, and saveState checks
 * the address before it writes anything. An address mode without a button is carried by
 * m_keepAddressMode, which loading sets, a click on a mode clears, and both comparing and saving
 * respect. The port label follows the display number through a slot that setupUi connects by name.
 */
#include "networkform.h"

#include "ui_networkform.h"

#include "vellicor/store/networkvalues.h"

NetworkForm::NetworkForm(NetworkValues *values, QWidget *parent)
    : SettingsTab(parent)
    , m_ui(std::make_unique<Ui::NetworkFormClass>())
    , m_values(values)
{
    m_ui->setupUi(this);
    // Captures the label's template and shows port 6000 for display 0 before the first change of
    // number arrives.
    on_sbDisplayNumber_valueChanged(0);
    connect(m_ui->rbOverride, &QRadioButton::toggled, m_ui->txtOverrideAddress,
            &QWidget::setEnabled);
    connect(m_ui->cbEnableSound, &QCheckBox::toggled, m_ui->grpSoundAuthorisation,
            &QWidget::setEnabled);
    // clicked does not come from setChecked, so loading leaves the flag alone. It is cleared
    // before comparing, because isFormChanged reads it.
    for (QRadioButton *mode : {m_ui->rbAutomatic, m_ui->rbRIZaraz, m_ui->rbOverride})
        connect(mode, &QRadioButton::clicked, this, [this] {
            m_keepAddressMode = false;
            checkFormChanged();
        });
    // The type is spelled out because a braced list of check boxes and radio buttons has no common
    // element type to deduce.
    for (QAbstractButton *button :
         std::initializer_list<QAbstractButton *>{m_ui->cbEnableSound, m_ui->rbAllAccess,
                                                  m_ui->rbPromptAccess, m_ui->rbESoundAccess})
        connect(button, &QAbstractButton::clicked, this, &NetworkForm::checkFormChanged);
    connect(m_ui->txtOverrideAddress, &QLineEdit::textChanged, this,
            qOverload<const QString &>(&NetworkForm::checkFormChangedHelper));
    connect(m_ui->sbDisplayNumber, &QSpinBox::valueChanged, this,
            qOverload<int>(&NetworkForm::checkFormChangedHelper));
}

NetworkForm::~NetworkForm() = default;

void NetworkForm::setData()
{
    const NetworkValues &v = *m_values;
    // A mode outside 0 to 2 is shown as automatic. With 3 stored, rbAutomatic is checked and the
    // flag is set, so saving leaves the 3 in place.
    switch (v.DisplayAddressMode) {
    case 0:
        m_ui->rbOverride->setChecked(true);
        break;
    case 2:
        m_ui->rbRIZaraz->setChecked(true);
        break;
    default:
        m_ui->rbAutomatic->setChecked(true);
        break;
    }
    m_keepAddressMode = v.DisplayAddressMode < 0 || v.DisplayAddressMode > 2;
    m_ui->txtOverrideAddress->setText(v.override);
    m_ui->sbDisplayNumber->setValue(v.BaseDisplayNumber);
    m_ui->cbEnableSound->setChecked(v.SoundEnabled);
    // A value outside the three leaves the buttons as they are; keep that exclusive
    // group from holding on to its old choice by letting it go empty.
    QRadioButton *access = nullptr;
    switch (v.SoundAuthorisationMode) {
    case 0:
        access = m_ui->rbAllAccess;
        break;
    case 1:
        access = m_ui->rbPromptAccess;
        break;
    case 2:
        access = m_ui->rbESoundAccess;
        break;
    default:
        break;
    }
    if (access) {
        access->setChecked(true);
    } else {
        for (QRadioButton *button :
             {m_ui->rbAllAccess, m_ui->rbPromptAccess, m_ui->rbESoundAccess}) {
            button->setAutoExclusive(false);
            button->setChecked(false);
            button->setAutoExclusive(true);
        }
    }
    // Setting the text and the number above may have sent comparisons against a half-loaded form;
    // this last signal replaces their result.
    emit formChanged(false);
}

// Both checks come before the first write, so a refused save leaves the store untouched. An empty
// address is refused only when the override mode is chosen; otherwise it is stored as it is.
bool NetworkForm::saveState()
{
    const QString address = m_ui->txtOverrideAddress->text().trimmed();
    if (m_ui->rbOverride->isChecked() && address.isEmpty()) {
        warnInvalidInput(tr("Invalid value entered for Override."));
        return false;
    }
    if (!checkStorableTexts({ { m_ui->rbOverride->text(), { address } } }))
        return false;
    NetworkValues &v = *m_values;
    if (!m_keepAddressMode) {
        if (m_ui->rbAutomatic->isChecked())
            v.DisplayAddressMode = 1;
        else if (m_ui->rbRIZaraz->isChecked())
            v.DisplayAddressMode = 2;
        else if (m_ui->rbOverride->isChecked())
            v.DisplayAddressMode = 0;
    }
    v.override = address;
    v.BaseDisplayNumber = m_ui->sbDisplayNumber->value();
    v.SoundEnabled = m_ui->cbEnableSound->isChecked();
    // If none of the three is checked, as after loading an unknown mode, no branch applies and the
    // stored mode stays.
    if (m_ui->rbAllAccess->isChecked())
        v.SoundAuthorisationMode = 0;
    else if (m_ui->rbPromptAccess->isChecked())
        v.SoundAuthorisationMode = 1;
    else if (m_ui->rbESoundAccess->isChecked())
        v.SoundAuthorisationMode = 2;
    emit stateSaved();
    return true;
}

bool NetworkForm::isFormChanged() const
{
    const NetworkValues &v = *m_values;
    switch (v.DisplayAddressMode) {
    case 0:
        if (!m_ui->rbOverride->isChecked())
            return true;
        break;
    case 1:
        if (!m_ui->rbAutomatic->isChecked())
            return true;
        break;
    case 2:
        if (!m_ui->rbRIZaraz->isChecked())
            return true;
        break;
    default:
        // The stored mode has no button. A clear flag means the user picked one, which is a change
        // even if it is the automatic button that was already showing.
        if (!m_keepAddressMode)
            return true;
        break;
    }
    if (m_ui->txtOverrideAddress->text() != v.override)
        return true;
    if (m_ui->sbDisplayNumber->value() != v.BaseDisplayNumber)
        return true;
    if (m_ui->cbEnableSound->isChecked() != v.SoundEnabled)
        return true;
    switch (v.SoundAuthorisationMode) {
    case 0:
        return !m_ui->rbAllAccess->isChecked();
    case 1:
        return !m_ui->rbPromptAccess->isChecked();
    case 2:
        return !m_ui->rbESoundAccess->isChecked();
    default:
        return false;
    }
}

void NetworkForm::checkFormChangedHelper(int)
{
    checkFormChanged();
}

void NetworkForm::checkFormChangedHelper(const QString &)
{
    checkFormChanged();
}

// Display n listens on TCP port 6000 + n, so display 1 shows 6001. Filling the label uses up its
// placeholder, which is why each fill starts from the kept template.
void NetworkForm::on_sbDisplayNumber_valueChanged(int number)
{
    // The label's translated text is the template; keep it before the first fill.
    if (m_portTemplate.isEmpty())
        m_portTemplate = m_ui->lblTCPPort->text();
    m_ui->lblTCPPort->setText(m_portTemplate.arg(number + 6000));
}
