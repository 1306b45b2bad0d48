#pragma once

#include "settingstab.h"

#include <QFutureWatcher>

#include <memory>

struct InputValues;
class XkbRegistry;

namespace Ui {
class InputFormClass;
}

// The Input tab: three-button simulation, the mouse wheel, the XKB keyboard model,
// layout and variant from the registry, the keyboard file from the application's
// "kbd" folder, and four keyboard switches. Edits the store's InputValues in place.
// A stored value that the tab cannot show (a model, layout or variant the registry
// lacks, a keyboard file not listed, a mode out of range) is written back unchanged
// unless the user changes that widget, and does not count as a change.
class InputForm final : public SettingsTab
{
    Q_OBJECT

public:
    explicit InputForm(InputValues *values, QWidget *parent = nullptr);
    ~InputForm() override;

    bool saveState() override;
    bool isFormChanged() const override;

    // The registry file below the application folder.
    static QString registryPath();

    // Reads the registry on a worker and then fills the model and layout lists (or
    // reports that it cannot be read). The program calls it once its window shows;
    // without it the tab reads the registry when it first needs the lists.
    void fillListsInBackground();

public slots:
    void setData() override;

private slots:
    void checkFormChangedHelper(int index);
    void setVariantsHelper(int index);
    void setKeyboardInputFields(bool on);

private:
    // Fills the model and layout lists from the registry, read here unless read before;
    // once per tab.
    void fillLists();
    void fillKeyboardFiles();
    QString selectedName(int which) const;
    QString selectedKeyboardFile() const;

    std::unique_ptr<Ui::InputFormClass> m_ui;
    InputValues *m_values;
    XkbRegistry *m_registry;
    // Set while a widget still shows what loading left for a value it cannot show.
    bool m_keepButtonSimulation = false;
    bool m_keepMouseWheel = false;
    bool m_keepModel = false;
    bool m_keepLayout = false;
    bool m_keepVariant = false;
    bool m_keepKeyboardFile = false;
    bool m_listsFilled = false;
    QFutureWatcher<void> m_registryRead;
};
