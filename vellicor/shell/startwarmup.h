#pragma once

#include <thread>

// Process-wide set-up that the first window would otherwise wait for on the main thread,
// done on threads of its own meanwhile: fontconfig's configuration and font cache (which
// the first text laid out needs) from the construction on; once the application object
// exists, the session bus connection (which the accessibility bridge makes, and waits
// for, when the first widget appears; with no bus announced that is an attempt to launch
// one) and the image plugins (which the first icon Qt reads by file name loads, every one
// of them, to ask which reads it). Each piece is only brought forward: whoever comes
// later finds it done, or waits for it as it would have. Create it first thing in main;
// call wait() before the application object goes. Main thread.
class StartWarmUp final
{
public:
    StartWarmUp();
    ~StartWarmUp();

    StartWarmUp(const StartWarmUp &) = delete;
    StartWarmUp &operator=(const StartWarmUp &) = delete;

    // Starts what needs the application object, which must exist.
    void applicationCreated();

    // Returns once every piece has ended.
    void wait();

private:
    std::jthread m_fontConfiguration;
    std::jthread m_sessionBus;
    std::jthread m_imagePlugins;
};
