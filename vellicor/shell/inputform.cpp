/*
 * Loads the stored input values into the widgets, compares the two while the user edits, and
 * writes them back on saving. The model and layout lists come from the shared XKB registry, which
 * a pool thread may read in advance; fillLists puts them into the combo boxes once, on the GUI
 * thread. setData has to run before saveState, because saving writes the widgets as they stand.
 * The m_keep flags link loading, comparing and saving: setData sets one for a value it cannot
 * show, a user's choice clears it, and while it is set the stored value is neither compared nor
 * overwritten.
 */
#include "inputform.h"

#include "ui_inputform.h"
#include "xkbregistry.h"

#include "common/applicationpaths.h"
#include "vellicor/store/inputvalues.h"
#include "vellicor/store/tmessagebox.h"

#include <QDir>
#include <QMessageBox>
#include <QPromise>
#include <QSettings>
#include <QThreadPool>

namespace
{
// Tells selectedName which combo box to read; any value but the first two means the variant list.
enum Which { ModelList, LayoutList, VariantList };

// Selects the first item whose text ends with "(name)", compared without regard to
// case; -1 when none does.
int findByName(QComboBox *combo, const QString &name)
{
    // The opening parenthesis is part of the match, so "us" finds an item ending in "(us)" but not
    // one ending in "(rus)".
    const QString suffix = QStringLiteral("(%1)").arg(name);
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i).endsWith(suffix, Qt::CaseInsensitive))
            return i;
    return -1;
}
} // namespace

InputForm::InputForm(InputValues *values, QWidget *parent)
    : SettingsTab(parent)
    , m_ui(std::make_unique<Ui::InputFormClass>())
    , m_values(values)
    , m_registry(&XkbRegistry::instance())
{
    m_ui->setupUi(this);
    qRegisterMetaType<XkbLayout>("XkbLayout");
    qRegisterMetaType<XkbModel>("XkbModel");
    qRegisterMetaType<XkbVariant>("XkbVariant");

    // The registry's lists wait until the tab needs them (fillLists): reading the
    // registry would hold up the program's first window.
    m_ui->cboKeyboardFile->addItem(tr("AUTO DETECT"));
    // Runs after the automatic entry is added, which keeps that entry at index 0 where setData
    // falls back to it, and before the signals are connected, so filling the list triggers no
    // comparison.
    fillKeyboardFiles();
    // The watcher lives in the GUI thread, so fillLists runs there even though the registry was
    // read on a pool thread.
    connect(&m_registryRead, &QFutureWatcherBase::finished, this, &InputForm::fillLists);

    // Builds a slot that clears one keep flag and then compares. The flag is captured by
    // reference, which holds because the flags are members and the connections end with this
    // object. The order matters: with the flag still set, isFormChanged would pass over the value
    // just chosen.
    const auto touched = [this](bool &keep) {
        return [this, &keep] {
            keep = false;
            checkFormChanged();
        };
    };
    // clicked is not emitted by setChecked, so setData can set the buttons without clearing the
    // flags.
    for (QRadioButton *radio : {m_ui->rbSimulationAuto, m_ui->rbSimulationOn, m_ui->rbSimulationOff})
        connect(radio, &QRadioButton::clicked, this, touched(m_keepButtonSimulation));
    for (QRadioButton *radio : {m_ui->rbMouseWheelButtons, m_ui->rbMouseWheelKeys, m_ui->rbMouseWheelOff})
        connect(radio, &QRadioButton::clicked, this, touched(m_keepMouseWheel));
    for (QCheckBox *box : {m_ui->chkEnableXKeyboardExtension, m_ui->chkEmulateNumLock,
                           m_ui->chkDoNotAllowClientToRemapKeyboard, m_ui->chkLeftAltToX,
                           m_ui->chkRightAltToX})
        connect(box, &QCheckBox::clicked, this, &InputForm::checkFormChanged);
    // User choices only for model and layout; a new layout also means a new variant.
    connect(m_ui->cboModel, &QComboBox::activated, this, [this](int index) {
        m_keepModel = false;
        checkFormChangedHelper(index);
    });
    // The variants belong to a layout, so a stored variant that was being kept is given up
    // together with the old layout. The list is rebuilt before the comparison, which then sees no
    // variant selected.
    connect(m_ui->cboLayout, &QComboBox::activated, this, [this](int index) {
        m_keepLayout = false;
        m_keepVariant = false;
        setVariantsHelper(index);
        checkFormChangedHelper(index);
    });
    // activated comes after currentIndexChanged: compare again once the flag is clear.
    connect(m_ui->cboVariant, &QComboBox::activated, this, touched(m_keepVariant));
    connect(m_ui->cboKeyboardFile, &QComboBox::activated, this, touched(m_keepKeyboardFile));
    connect(m_ui->cboVariant, &QComboBox::currentIndexChanged, this,
            &InputForm::checkFormChangedHelper);
    connect(m_ui->cboKeyboardFile, &QComboBox::currentIndexChanged, this,
            &InputForm::checkFormChangedHelper);
    // toggled also reports changes made by code, unlike clicked, so the enabled fields follow the
    // box while loading too.
    connect(m_ui->chkEnableXKeyboardExtension, &QCheckBox::toggled, this,
            &InputForm::setKeyboardInputFields);
}

InputForm::~InputForm() = default;

QString InputForm::registryPath()
{
    return applicationFilePath(QStringLiteral("xkb/rules/xorg.xml"));
}

// Does nothing once the lists are filled or while a read is running. The worker captures the path
// and the promise but not this form, so it does not depend on the form staying alive. Its result
// is dropped here, because fillLists asks for the registry again and handles a failure.
void InputForm::fillListsInBackground()
{
    if (m_listsFilled || m_registryRead.isRunning())
        return;
    // QPromise can only be moved, while the pool's function object is copied; a shared pointer
    // makes the lambda copyable.
    auto promise = std::make_shared<QPromise<void>>();
    // The watcher gets the future before the worker starts, so isRunning and finished cover the
    // whole read.
    m_registryRead.setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, path = registryPath()] {
        readXkbRegistry(path, XkbRegistry::instance());
        promise->finish();
    });
}

// Reached from the watcher's finished signal, from setData and from saveState, whichever comes
// first; later calls return at once.
void InputForm::fillLists()
{
    if (m_listsFilled)
        return;
    // Set before the read and the message box, so that a finished signal handled while the message
    // is open cannot fill the lists a second time.
    m_listsFilled = true;
    // Read again when the read on the worker failed, so that the failure is reported
    // here; a read in progress is waited for.
    const QString path = registryPath();
    if (!readXkbRegistry(path, *m_registry)) {
        TMessageBox::message(false, this, windowTitle(),
                             tr("Unable to read XKB confirmation file:\n\n%1").arg(path),
                             QMessageBox::Critical,
                             QMessageBox::Ok | TMessageBox::DefaultFlag | TMessageBox::EscapeFlag);
    }
    // The automatic entry goes in first and carries no data. It is added even when the registry
    // could not be read, so index 0 exists for setData in either case.
    const QString autoDetect = tr("AUTO DETECT");
    m_ui->cboModel->addItem(autoDetect);
    for (auto it = m_registry->models().cbegin(); it != m_registry->models().cend(); ++it)
        m_ui->cboModel->addItem(it.key(), QVariant::fromValue(it.value()));
    m_ui->cboLayout->addItem(autoDetect);
    for (auto it = m_registry->layouts().cbegin(); it != m_registry->layouts().cend(); ++it)
        m_ui->cboLayout->addItem(it.key(), QVariant::fromValue(it.value()));
}

// Lists the .xkb files by their description and keeps the bare file name as item data, which is
// what KbdFileName stores and what setData searches for. The tooltip shows the file name too,
// since two files may share a description.
void InputForm::fillKeyboardFiles()
{
    const QDir folder(applicationFilePath(QStringLiteral("kbd")));
    const QStringList files =
        folder.entryList({QStringLiteral("*.xkb")}, QDir::Files, QDir::Unsorted);
    for (const QString &file : files) {
        const QSettings description(folder.filePath(file), QSettings::IniFormat);
        // A file without a description is no keyboard file for this list.
        const QVariant text = description.value(QStringLiteral("main/desc"));
        if (!text.isValid())
            continue;
        m_ui->cboKeyboardFile->addItem(text.toString(), file);
        m_ui->cboKeyboardFile->setItemData(m_ui->cboKeyboardFile->count() - 1, file,
                                           Qt::ToolTipRole);
    }
}

// Brings every widget to the stored state. The order counts: lists first, then the layout, then
// the variants that depend on it, and one comparison at the end.
void InputForm::setData()
{
    fillLists();
    const InputValues &v = *m_values;
    // A mode outside 0 to 2 is shown as off but kept. With 5 stored, rbSimulationOff is checked,
    // the keep flag is set and saveState leaves the 5 alone until one of the three buttons is
    // clicked.
    switch (v.ButtonSimulation) {
    case 0:
        m_ui->rbSimulationAuto->setChecked(true);
        break;
    case 1:
        m_ui->rbSimulationOn->setChecked(true);
        break;
    default:
        m_ui->rbSimulationOff->setChecked(true);
        break;
    }
    m_keepButtonSimulation = v.ButtonSimulation < 0 || v.ButtonSimulation > 2;
    // Here 0 and values out of range share the default branch, so a stored 7 shows as wheel
    // buttons and is kept in the same way.
    switch (v.MouseWheel) {
    case 1:
        m_ui->rbMouseWheelKeys->setChecked(true);
        break;
    case 2:
        m_ui->rbMouseWheelOff->setChecked(true);
        break;
    default:
        m_ui->rbMouseWheelButtons->setChecked(true);
        break;
    }
    m_keepMouseWheel = v.MouseWheel < 0 || v.MouseWheel > 2;
    m_ui->chkEnableXKeyboardExtension->setChecked(v.enableXKeyboardExtension);
    // toggled stays silent when the box already had this value, so the fields are set directly as
    // well.
    setKeyboardInputFields(v.enableXKeyboardExtension);

    // An empty name means automatic and selects index 0. A name the list lacks also selects index
    // 0, but sets the keep flag so that saving does not replace it with the automatic choice.
    const int model = v.model.isEmpty() ? -1 : findByName(m_ui->cboModel, v.model);
    m_ui->cboModel->setCurrentIndex(model < 0 ? 0 : model);
    m_keepModel = !v.model.isEmpty() && model < 0;
    const int layout = v.layout.isEmpty() ? -1 : findByName(m_ui->cboLayout, v.layout);
    m_ui->cboLayout->setCurrentIndex(layout < 0 ? 0 : layout);
    m_keepLayout = !v.layout.isEmpty() && layout < 0;

    // Flags before the lists that report while they load, so those reports see them.
    const int file = m_ui->cboKeyboardFile->findData(v.KbdFileName, Qt::UserRole,
                                                     Qt::MatchExactly | Qt::MatchCaseSensitive);
    m_keepKeyboardFile = !v.KbdFileName.isEmpty() && file < 0;
    m_keepVariant = false;
    m_ui->cboKeyboardFile->setCurrentIndex(file < 0 ? 0 : file);
    m_ui->chkEmulateNumLock->setChecked(v.EmulateNumLock);
    m_ui->chkDoNotAllowClientToRemapKeyboard->setChecked(v.DoNotAllowClientToRemapKeyboard);
    m_ui->chkLeftAltToX->setChecked(v.LeftAltToX);
    m_ui->chkRightAltToX->setChecked(v.RightAltToX);

    // setCurrentIndex does not emit activated, so the variants of the loaded layout have to be
    // filled in here before one can be looked up.
    setVariantsHelper(m_ui->cboLayout->currentIndex());
    const int variant = v.variant.isEmpty() ? -1 : findByName(m_ui->cboVariant, v.variant);
    m_keepVariant = !v.variant.isEmpty() && variant < 0;
    // For an empty or unknown variant this is -1, which shows no selection; the keep flag tells
    // the two cases apart.
    m_ui->cboVariant->setCurrentIndex(variant);
    // Reports the loaded state whether or not the variant list moved.
    checkFormChanged();
}

// An entry without data, or no selection at all, converts to a default-constructed record, and the
// name returned is that record's.
QString InputForm::selectedName(int which) const
{
    switch (which) {
    case ModelList:
        return m_ui->cboModel->currentData().value<XkbModel>().name;
    case LayoutList:
        return m_ui->cboLayout->currentData().value<XkbLayout>().name;
    default:
        return m_ui->cboVariant->currentData().value<XkbVariant>().name;
    }
}

QString InputForm::selectedKeyboardFile() const
{
    return m_ui->cboKeyboardFile->currentData().toString();
}

// Writes the store field by field and always succeeds. Fields that are disabled on the form are
// written as well, so switching the keyboard extension off does not lose the chosen model or
// layout.
bool InputForm::saveState()
{
    // The model and layout names are read from the lists' item data, so the lists have to be
    // filled before anything is written.
    fillLists();
    InputValues &v = *m_values;
    if (!m_keepButtonSimulation) {
        if (m_ui->rbSimulationAuto->isChecked())
            v.ButtonSimulation = 0;
        else if (m_ui->rbSimulationOn->isChecked())
            v.ButtonSimulation = 1;
        else if (m_ui->rbSimulationOff->isChecked())
            v.ButtonSimulation = 2;
    }
    if (!m_keepMouseWheel) {
        if (m_ui->rbMouseWheelButtons->isChecked())
            v.MouseWheel = 0;
        else if (m_ui->rbMouseWheelKeys->isChecked())
            v.MouseWheel = 1;
        else if (m_ui->rbMouseWheelOff->isChecked())
            v.MouseWheel = 2;
    }
    v.enableXKeyboardExtension = m_ui->chkEnableXKeyboardExtension->isChecked();
    if (!m_keepModel)
        v.model = selectedName(ModelList);
    if (!m_keepLayout)
        v.layout = selectedName(LayoutList);
    if (!m_keepVariant)
        v.variant = selectedName(VariantList);
    if (!m_keepKeyboardFile)
        v.KbdFileName = selectedKeyboardFile();
    v.EmulateNumLock = m_ui->chkEmulateNumLock->isChecked();
    v.DoNotAllowClientToRemapKeyboard = m_ui->chkDoNotAllowClientToRemapKeyboard->isChecked();
    v.LeftAltToX = m_ui->chkLeftAltToX->isChecked();
    v.RightAltToX = m_ui->chkRightAltToX->isChecked();
    emit stateSaved();
    return true;
}

bool InputForm::isFormChanged() const
{
    const InputValues &v = *m_values;
    // The stored mode is the index into the button list, so the buttons must be passed in the
    // order of their mode numbers: a stored 1 looks at the second button. The range test comes
    // first because it guards that index.
    const auto modeDiffers = [](int stored, bool keep, std::initializer_list<QRadioButton *> buttons) {
        if (keep || stored < 0 || stored > 2)
            return false;
        return !std::data(buttons)[stored]->isChecked();
    };
    if (modeDiffers(v.ButtonSimulation, m_keepButtonSimulation,
                    {m_ui->rbSimulationAuto, m_ui->rbSimulationOn, m_ui->rbSimulationOff}))
        return true;
    // modeDiffers reports nothing for a mode out of range. If the flag is clear for such a value,
    // the user has clicked a button, and any of the three differs from what is stored.
    if (m_keepButtonSimulation == false && (v.ButtonSimulation < 0 || v.ButtonSimulation > 2))
        return true;
    if (modeDiffers(v.MouseWheel, m_keepMouseWheel,
                    {m_ui->rbMouseWheelButtons, m_ui->rbMouseWheelKeys, m_ui->rbMouseWheelOff}))
        return true;
    if (m_keepMouseWheel == false && (v.MouseWheel < 0 || v.MouseWheel > 2))
        return true;
    if (m_ui->chkEnableXKeyboardExtension->isChecked() != v.enableXKeyboardExtension)
        return true;
    // From here on a kept value is skipped: its widget shows a fallback, and comparing that would
    // report a change the user never made.
    if (!m_keepModel && selectedName(ModelList) != v.model)
        return true;
    if (!m_keepLayout && selectedName(LayoutList) != v.layout)
        return true;
    if (!m_keepVariant && selectedName(VariantList) != v.variant)
        return true;
    if (!m_keepKeyboardFile && selectedKeyboardFile() != v.KbdFileName)
        return true;
    return m_ui->chkEmulateNumLock->isChecked() != v.EmulateNumLock
        || m_ui->chkDoNotAllowClientToRemapKeyboard->isChecked()
               != v.DoNotAllowClientToRemapKeyboard
        || m_ui->chkLeftAltToX->isChecked() != v.LeftAltToX
        || m_ui->chkRightAltToX->isChecked() != v.RightAltToX;
}

void InputForm::checkFormChangedHelper(int)
{
    checkFormChanged();
}

// Rebuilds the variant list for the layout at index. Clearing and refilling moves the current
// index, and each move runs a comparison through currentIndexChanged, so the keep flags should be
// right before the call.
void InputForm::setVariantsHelper(int index)
{
    m_ui->cboVariant->clear();
    // The automatic entry has no data and yields an empty record, which leaves only the blank item
    // below.
    const XkbLayout layout = m_ui->cboLayout->itemData(index).value<XkbLayout>();
    // The blank item lets the user go back to having no variant.
    m_ui->cboVariant->addItem(QString());
    for (auto it = layout.variants.cbegin(); it != layout.variants.cend(); ++it)
        m_ui->cboVariant->addItem(it.key(), QVariant::fromValue(it.value()));
    // Adding the first item to an empty combo box can select it, so the selection is taken back.
    m_ui->cboVariant->setCurrentIndex(-1);
}

// The two ways of choosing a keyboard exclude each other: model, layout and variant with the
// extension on, the keyboard file with it off.
void InputForm::setKeyboardInputFields(bool on)
{
    // The casts give the braced list a single element type, which labels and combo boxes mixed
    // would not have.
    for (QWidget *widget : {static_cast<QWidget *>(m_ui->lblModel),
                            static_cast<QWidget *>(m_ui->cboModel),
                            static_cast<QWidget *>(m_ui->lblLayout),
                            static_cast<QWidget *>(m_ui->cboLayout),
                            static_cast<QWidget *>(m_ui->lblVariant),
                            static_cast<QWidget *>(m_ui->cboVariant)})
        widget->setEnabled(on);
    m_ui->lblKeyboardFile->setEnabled(!on);
    m_ui->cboKeyboardFile->setEnabled(!on);
}
