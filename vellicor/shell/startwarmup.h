#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Process-wide set-up that the first window would otherwise wait for on the main thread,
// done meanwhile on one worker, one piece after the other: fontconfig's configuration and
// font cache (which the first text laid out needs) from the construction on; what callers
// give it with run(); once the application object exists, the session bus connection
// (which the accessibility bridge makes, and waits for, when the first widget appears);
// and where asked, the image plugins (which the first picture Qt reads by file name loads,
// every one of them, to ask which reads it). One worker, not a thread per piece: on two
// cores each further thread competes with the main thread, and its creation costs.
// Each piece is only brought forward: whoever comes later finds it done, or waits for it
// as it would have.
//
// With no session bus announced, libdbus forks the whole process to run dbus-launch; the
// copy-on-write that follows makes the main thread fault again on every page it writes
// after. Where there is no dbus-launch to run, that attempt can only fail: libdbus is
// told so up front ("disabled:"), and the environment is given back on the main thread's
// event loop once the attempt is over, before anything the program starts could inherit it.
//
// Create it first thing in main, before any other thread; call wait() before the
// application object goes. Main thread.
class StartWarmUp final
{
public:
    StartWarmUp();
    ~StartWarmUp();

    StartWarmUp(const StartWarmUp &) = delete;
    StartWarmUp &operator=(const StartWarmUp &) = delete;

    // Starts what needs the application object, which must exist.
    void applicationCreated();
    // Starts loading the image plugins.
    void loadImagePlugins();
    // Runs task on the worker after what was given before. Any thread, until wait().
    void run(std::function<void()> task);

    // Returns once every piece has ended.
    void wait();

private:
    // Main thread.
    static void giveBackBusAddress(std::atomic_bool &lent);
    // The worker: runs what it was given until wait() and nothing is left.
    void work();

    // Shared with the queued call that gives the address back.
    std::shared_ptr<std::atomic_bool> m_busAddressLent = std::make_shared<std::atomic_bool>(false);
    bool m_imagePluginsAsked = false;
    std::mutex m_mutex;
    std::condition_variable m_given;
    std::deque<std::function<void()>> m_tasks; // m_mutex
    bool m_ending = false;                     // m_mutex
    std::jthread m_worker;
};
