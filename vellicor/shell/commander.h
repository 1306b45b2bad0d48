#pragma once

#include <QObject>

#include <functional>

class ConfigMediator;
class TabbedView;
class UserOptionsMediator;

// The application controller of the full program: creates the server configuration
// store, the user options store (both its children) and the main window (a top-level
// window it deletes), wires the window's resets to the store and shows it, calling
// beforeShow (if any) once the window is built and just before it shows. Lives on the
// stack of the program start for as long as the event loop runs. GUI thread.
class Commander final : public QObject
{
    Q_OBJECT

public:
    explicit Commander(bool showSessions, const std::function<void()> &beforeShow = {},
                       QObject *parent = nullptr);
    ~Commander() override;

    ConfigMediator *config() const { return m_config; }
    UserOptionsMediator *options() const { return m_options; }
    TabbedView *view() const { return m_view; }

public slots:
    void saveUserOptions();
    void raiseWindow();

private:
    ConfigMediator *m_config;
    UserOptionsMediator *m_options;
    TabbedView *m_view;
};
