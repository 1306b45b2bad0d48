#pragma once

#include "settingstab.h"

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

    // Starts reading the registry on a worker, so that the tab's construction finds it
    // read, or waits only for the rest of the read. The tab reads it again when this
    // read failed, and reports that then.
    static void readRegistryInBackground();

public slots:
    void setData() override;

private slots:
    void checkFormChangedHelper(int index);
    void setVariantsHelper(int index);
    void setKeyboardInputFields(bool on);

private:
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
};
