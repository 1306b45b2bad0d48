/*
 * Moves the window settings between a WindowValues record and the widgets of the form. setData
 * loads the widgets and notes in the m_keep flags and m_shown what could not be displayed
 * faithfully; readValues uses those notes on the way back, so the form has to be loaded before it
 * is compared or saved. The constructor does not load it. saveState runs readValues on the record
 * itself and isFormChanged on a copy. The slots of the style buttons enable, disable and reset the
 * widgets that depend on the style, during loading as well as on a click.
 */
#include "windowform.h"

#include "monitors.h"
#include "pngicon.h"
#include "ui_windowform.h"

#include "vellicor/store/windowvalues.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace
{
// Combo positions of the record's enumerations.
enum WindowModeItem { MultipleItem = 0, SingleItem = 1 };
// Positions are not the stored numbers: MultiScreenMode 1 is Windowed at position 0, and 0 is
// Tabbed at position 1. The order must match the addItems call in the constructor.
enum ScreenModeItem { WindowedItem = 0, TabbedItem = 1 };
enum PseudoColorItem { EmulationItem = 0, RootVisualItem = 1, OnlyItem = 2 };
// BackingStore 2, 0 and 1 are shown at positions 0, 1 and 2, so a position must not be written to
// the record directly.
enum BackingStoreItem { WhenRequestedItem = 0, OffItem = 1, AlwaysItem = 2 };

// Compiled on first use. The validator takes the expression as it is, while readValues takes only
// its text and anchors it.
const QRegularExpression &sizePattern()
{
    static const QRegularExpression pattern(QStringLiteral("(\\d+)x(\\d+)"));
    return pattern;
}
} // namespace

WindowForm::WindowForm(WindowValues *values, QWidget *parent)
    : SettingsTab(parent)
    , m_ui(std::make_unique<Ui::WindowFormClass>())
    , m_values(values)
{
    // setupUi also connects the on_<widget>_<signal> slots by name, so renaming a widget or slot
    // silently breaks the link. As it runs before the connects below, a style slot has already
    // adjusted its dependent widgets when checkFormChanged is called for the same toggle.
    m_ui->setupUi(this);
    // Not in the form: uic's icons are read the costly way (see pngicon.h).
    m_ui->rbStandard->setIcon(pngIcon(QStringLiteral(":/images/Resources/standard_96.png")));
    m_ui->rbNoDecoration->setIcon(
        pngIcon(QStringLiteral(":/images/Resources/no_decoration_96.png")));
    m_ui->rbFullscreen->setIcon(pngIcon(QStringLiteral(":/images/Resources/full_screen_96.png")));
    m_ui->cboScreenMode->addItems({tr("Windowed"), tr("Tabbed")});
    fillMonitors();
    m_ui->txtSize->setValidator(new QRegularExpressionValidator(sizePattern(), this));

    for (QComboBox *combo : {m_ui->cboWindowMode, m_ui->cboScreenMode, m_ui->cboMonitor,
                             m_ui->cboPseudoColor, m_ui->cboBackingStore})
        connect(combo, &QComboBox::currentIndexChanged, this, &WindowForm::checkFormChanged);
    connect(m_ui->spScreens, &QSpinBox::valueChanged, this, &WindowForm::checkFormChanged);
    for (QRadioButton *radio : {m_ui->rbStandard, m_ui->rbNoDecoration, m_ui->rbFullscreen})
        connect(radio, &QRadioButton::toggled, this, &WindowForm::checkFormChanged);
    connect(m_ui->txtSize, &QLineEdit::textChanged, this, &WindowForm::checkFormChanged);
    // clicked comes from the user only, not from setChecked, so the boxes stay quiet during
    // loading. The signals connected above also fire when code changes the widget.
    for (QCheckBox *box : {m_ui->chkPanning, m_ui->chkSetXresourceDefaults,
                           m_ui->chkUseScrollbars, m_ui->chkOpenGLSoftwareRendering,
                           m_ui->chkDisplaySplashScreen, m_ui->chkDisableXinerama,
                           m_ui->chkDisableComposite, m_ui->chkDirect2D,
                           m_ui->chkRootlessRedirect})
        connect(box, &QCheckBox::clicked, this, &WindowForm::checkFormChanged);
}

WindowForm::~WindowForm() = default;

void WindowForm::fillMonitors()
{
    // The stored monitor is the item's position: with several monitors 0 is "All".
    const int count = countMonitors();
    // With a single monitor the item "1" sits at position 0, so 0 is stored for it; with two
    // monitors "1" is stored as 1 and "2" as 2.
    if (count <= 1) {
        m_ui->cboMonitor->addItem(QStringLiteral("1"));
        return;
    }
    m_ui->cboMonitor->addItem(tr("All"));
    for (int i = 1; i <= count; ++i)
        m_ui->cboMonitor->addItem(QString::number(i));
}

void WindowForm::setData()
{
    const WindowValues &v = *m_values;
    if (v.WindowMode == 1)
        m_ui->cboWindowMode->setCurrentIndex(MultipleItem);
    else if (v.WindowMode == 0)
        m_ui->cboWindowMode->setCurrentIndex(SingleItem);
    // For any other mode the combo keeps the item it had, which says nothing about the record; the
    // flag stops readValues from storing that item.
    m_keepWindowMode = v.WindowMode != 0 && v.WindowMode != 1;
    m_ui->chkPanning->setChecked(v.panning);
    m_ui->chkSetXresourceDefaults->setChecked(v.SetXresourceDefaults);
    m_ui->spScreens->setValue(v.MultiScreenCount);
    if (v.MultiScreenMode == 1)
        m_ui->cboScreenMode->setCurrentIndex(WindowedItem);
    else if (v.MultiScreenMode == 0)
        m_ui->cboScreenMode->setCurrentIndex(TabbedItem);
    m_keepScreenMode = v.MultiScreenMode != 0 && v.MultiScreenMode != 1;
    // The style buttons' slots reset screens, size and scroll bars, so they go first.
    switch (v.option) {
    case 2:
        m_ui->rbStandard->setChecked(true);
        break;
    case 1:
        m_ui->rbNoDecoration->setChecked(true);
        break;
    case 0:
        m_ui->rbFullscreen->setChecked(true);
        break;
    default:
        break;
    }
    // Set after the style, because the full screen slot selects position 0. A stored 3 with only
    // "All", "1" and "2" in the list gives no selection (-1); the positions then differ,
    // m_keepMonitor is set, and 3 survives a save until another item is picked.
    m_ui->cboMonitor->setCurrentIndex(v.monitor < m_ui->cboMonitor->count() ? v.monitor : -1);
    m_keepMonitor = m_ui->cboMonitor->currentIndex() != v.monitor;
    if (v.width != 0 && v.height != 0)
        m_ui->txtSize->setText(QStringLiteral("%1x%2").arg(v.width).arg(v.height));
    else
        m_ui->txtSize->clear();
    m_ui->chkUseScrollbars->setChecked(v.UseScrollbars);
    if (v.LegacyPseudoColorSupport)
        m_ui->cboPseudoColor->setCurrentIndex(RootVisualItem);
    else if (v.PseudoColorOnly)
        m_ui->cboPseudoColor->setCurrentIndex(OnlyItem);
    else
        m_ui->cboPseudoColor->setCurrentIndex(EmulationItem);
    // With both flags set the combo shows RootVisualItem, which reads back as true and false.
    // Without this flag a save would clear PseudoColorOnly.
    m_keepPseudoColor = v.LegacyPseudoColorSupport && v.PseudoColorOnly;
    if (v.BackingStore == 2)
        m_ui->cboBackingStore->setCurrentIndex(WhenRequestedItem);
    else if (v.BackingStore == 0)
        m_ui->cboBackingStore->setCurrentIndex(OffItem);
    else if (v.BackingStore == 1)
        m_ui->cboBackingStore->setCurrentIndex(AlwaysItem);
    m_keepBackingStore = v.BackingStore < 0 || v.BackingStore > 2;
    m_ui->chkOpenGLSoftwareRendering->setChecked(v.OpenGLSoftwareRendering);
    m_ui->chkDisplaySplashScreen->setChecked(v.SplashScreen);
    m_ui->chkDisableXinerama->setChecked(v.DisableXinerama);
    m_ui->chkDisableComposite->setChecked(v.DisableComposite);
    m_ui->chkRootlessRedirect->setChecked(v.RootlessRedirect);
    // This must follow the style switch, since the slot of rbStandard checks the box. An engine of
    // 0 shows as checked, would read back as 2, and is therefore kept while the box stays checked.
    m_ui->chkDirect2D->setChecked(v.PreferredEngine != 1);
    m_keepEngine = v.PreferredEngine != 1 && v.PreferredEngine != 2;
    // Compared last, when the range of the spin box and the style slots have had their effect. If
    // a stored count of 3 is loaded while the no-decoration button becomes checked, the slot puts
    // 1 in the box: 1 differs from 3, so 3 is kept. Choosing the standard style later enables the
    // box, and the visible 1 is then stored.
    m_keepScreens = m_ui->spScreens->value() != v.MultiScreenCount;

    // The values are listed in the order of Shown's members. They are taken after all widgets are
    // set, so changes made by the slots count as loaded and not as the user's.
    m_shown = {m_ui->cboWindowMode->currentIndex(), m_ui->cboScreenMode->currentIndex(),
               m_ui->cboMonitor->currentIndex(),    m_ui->spScreens->value(),
               m_ui->cboPseudoColor->currentIndex(), m_ui->cboBackingStore->currentIndex(),
               m_ui->chkDirect2D->isChecked(), m_ui->spScreens->isEnabled()};
    // Loading has fired change signals while the widgets were only partly filled; this final
    // signal reports the form as unchanged.
    emit formChanged(false);
}

// Must undo exactly what setData does: a value that does not come back the same makes a freshly
// loaded form count as changed.
void WindowForm::readValues(WindowValues &v) const
{
    // A widget that could not show its stored value and still shows what loading left
    // in it has not been changed by the user: its value stays.
    const int windowMode = m_ui->cboWindowMode->currentIndex();
    if (!(m_keepWindowMode && windowMode == m_shown.windowMode)) {
        if (windowMode == MultipleItem)
            v.WindowMode = 1;
        else if (windowMode == SingleItem)
            v.WindowMode = 0;
    }
    v.panning = m_ui->chkPanning->isChecked();
    v.SetXresourceDefaults = m_ui->chkSetXresourceDefaults->isChecked();
    // Once a style that shows the count is chosen, the count the user sees is the one
    // stored.
    if (!(m_keepScreens && m_ui->spScreens->value() == m_shown.screens
            && m_ui->spScreens->isEnabled() == m_shown.screensEnabled))
        v.MultiScreenCount = m_ui->spScreens->value();
    const int screenMode = m_ui->cboScreenMode->currentIndex();
    if (!(m_keepScreenMode && screenMode == m_shown.screenMode)) {
        if (screenMode == WindowedItem)
            v.MultiScreenMode = 1;
        else if (screenMode == TabbedItem)
            v.MultiScreenMode = 0;
    }
    // With no button checked the stored option stays as it is.
    if (m_ui->rbStandard->isChecked())
        v.option = 2;
    else if (m_ui->rbNoDecoration->isChecked())
        v.option = 1;
    else if (m_ui->rbFullscreen->isChecked())
        v.option = 0;
    if (!(m_keepMonitor && m_ui->cboMonitor->currentIndex() == m_shown.monitor))
        v.monitor = m_ui->cboMonitor->currentIndex();
    // Half-typed text such as "800x" neither matches nor is empty, so the stored width and height
    // stay. "800x600" gives 800 and 600, and an empty field gives 0 and 0, which setData shows as
    // empty again.
    const QString size = m_ui->txtSize->text();
    const QRegularExpressionMatch match =
        QRegularExpression(QRegularExpression::anchoredPattern(sizePattern().pattern()))
            .match(size);
    if (match.hasMatch()) {
        v.width = match.captured(1).toInt();
        v.height = match.captured(2).toInt();
    } else if (size.isEmpty()) {
        v.width = 0;
        v.height = 0;
    }
    v.UseScrollbars = m_ui->chkUseScrollbars->isChecked();
    const int pseudoColor = m_ui->cboPseudoColor->currentIndex();
    if (!(m_keepPseudoColor && pseudoColor == m_shown.pseudoColor)) {
        v.LegacyPseudoColorSupport = pseudoColor == RootVisualItem;
        v.PseudoColorOnly = pseudoColor == OnlyItem;
    }
    const int backingStore = m_ui->cboBackingStore->currentIndex();
    if (!(m_keepBackingStore && backingStore == m_shown.backingStore)) {
        if (backingStore == WhenRequestedItem)
            v.BackingStore = 2;
        else if (backingStore == OffItem)
            v.BackingStore = 0;
        else if (backingStore == AlwaysItem)
            v.BackingStore = 1;
    }
    v.OpenGLSoftwareRendering = m_ui->chkOpenGLSoftwareRendering->isChecked();
    v.SplashScreen = m_ui->chkDisplaySplashScreen->isChecked();
    v.DisableXinerama = m_ui->chkDisableXinerama->isChecked();
    v.DisableComposite = m_ui->chkDisableComposite->isChecked();
    v.RootlessRedirect = m_ui->chkRootlessRedirect->isChecked();
    if (!(m_keepEngine && m_ui->chkDirect2D->isChecked() == m_shown.direct2D))
        v.PreferredEngine = m_ui->chkDirect2D->isChecked() ? 2 : 1;
}

bool WindowForm::saveState()
{
    readValues(*m_values);
    emit stateSaved();
    return true;
}

bool WindowForm::isFormChanged() const
{
    // Comparing a copy with the record, rather than noting that something was touched, means that
    // setting a widget back to its loaded value makes the form unchanged again.
    WindowValues copy = *m_values;
    readValues(copy);
    return !(copy == *m_values);
}

void WindowForm::on_spScreens_valueChanged(int count)
{
    // The screen mode can be chosen only for more than one screen in the standard style;
    // on_rbStandard_toggled applies the same rule from the other side.
    if (count <= 1)
        m_ui->cboScreenMode->setEnabled(false);
    else
        m_ui->cboScreenMode->setEnabled(m_ui->rbStandard->isChecked());
}

void WindowForm::on_rbStandard_toggled(bool on)
{
    // The button that loses the check fires toggled as well, with false; only the newly chosen
    // style may act.
    if (!on)
        return;
    m_ui->lblScreens->setEnabled(true);
    m_ui->spScreens->setEnabled(true);
    m_ui->cboScreenMode->setEnabled(m_ui->spScreens->value() > 1);
    for (QWidget *widget : {static_cast<QWidget *>(m_ui->lblMonitor),
                            static_cast<QWidget *>(m_ui->cboMonitor),
                            static_cast<QWidget *>(m_ui->lblSize),
                            static_cast<QWidget *>(m_ui->txtSize),
                            static_cast<QWidget *>(m_ui->chkUseScrollbars)})
        widget->setEnabled(true);
    m_ui->chkDirect2D->setChecked(true);
}

void WindowForm::on_rbNoDecoration_toggled(bool on)
{
    if (!on)
        return;
    m_ui->lblScreens->setEnabled(false);
    m_ui->spScreens->setEnabled(false);
    // Changing the value also runs on_spScreens_valueChanged, but a box already at 1 sends no
    // signal, so the combo is disabled explicitly below.
    m_ui->spScreens->setValue(1);
    m_ui->cboScreenMode->setEnabled(false);
    m_ui->lblMonitor->setEnabled(true);
    m_ui->cboMonitor->setEnabled(true);
    m_ui->lblSize->setEnabled(false);
    m_ui->txtSize->setEnabled(false);
    m_ui->txtSize->clear();
    m_ui->chkUseScrollbars->setEnabled(false);
    m_ui->chkUseScrollbars->setChecked(false);
}

void WindowForm::on_rbFullscreen_toggled(bool on)
{
    if (!on)
        return;
    // Full screen has the limits of the no-decoration style and a fixed monitor. The call must
    // come first because it enables the monitor widgets that are disabled next.
    on_rbNoDecoration_toggled(true);
    m_ui->lblMonitor->setEnabled(false);
    m_ui->cboMonitor->setEnabled(false);
    m_ui->cboMonitor->setCurrentIndex(0);
}
