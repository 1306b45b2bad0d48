#pragma once

#include "settingstab.h"

#include <memory>

struct WindowValues;

namespace Ui {
class WindowFormClass;
}

// The Window tab: window mode, the single-window style, monitor and size, screens,
// PseudoColor, backing store, the rendering engine and the extension switches. Edits
// the store's WindowValues in place. A stored value that no widget can show (a mode
// without an item, an engine of 0, a monitor that is not there, a screen count out of
// range) is kept as it is unless the user changes that widget.
class WindowForm final : public SettingsTab
{
    Q_OBJECT

public:
    explicit WindowForm(WindowValues *values, QWidget *parent = nullptr);
    ~WindowForm() override;

    bool saveState() override;
    bool isFormChanged() const override;

public slots:
    void setData() override;

private slots:
    void on_spScreens_valueChanged(int count);
    void on_rbStandard_toggled(bool on);
    void on_rbNoDecoration_toggled(bool on);
    void on_rbFullscreen_toggled(bool on);

private:
    void readValues(WindowValues &values) const;
    void fillMonitors();

    std::unique_ptr<Ui::WindowFormClass> m_ui;
    WindowValues *m_values;
    // What the widgets showed right after loading, for values they could not show.
    struct Shown
    {
        int windowMode = 0;
        int screenMode = 0;
        int monitor = 0;
        int screens = 0;
        int pseudoColor = 0;
        int backingStore = 0;
        bool direct2D = false;
        // A disabled spin box shows the user no count.
        bool screensEnabled = false;
    } m_shown;
    bool m_keepWindowMode = false;
    bool m_keepScreenMode = false;
    bool m_keepMonitor = false;
    bool m_keepScreens = false;
    bool m_keepPseudoColor = false;
    bool m_keepBackingStore = false;
    bool m_keepEngine = false;
};
