#pragma once

// Window mode and display options. Group Mediator::WindowState. Fields are named after the
// "XServer.config" keys and attributes; a plain value that the settings tabs edit in place.
struct WindowValues {
    int WindowMode = 1;
    int option = 2;
    int PreferredEngine = 0;
    int MultiScreenMode = 1;
    int MultiScreenCount = 0;
    int monitor = 0;
    int width = 0;
    int height = 0;
    bool panning = true;
    bool disableRemoteWindowManager = true;
    int BackingStore = 2;
    bool OpenGLSoftwareRendering = false;
    bool DisableXinerama = false;
    bool DisableComposite = false;
    bool SplashScreen = true;
    bool SetXresourceDefaults = true;
    int XDPI = -1;
    int YDPI = -1;
    bool LegacyPseudoColorSupport = false;
    int rootDepth = 8;
    bool PseudoColorOnly = false;
    bool UseScrollbars = false;
    bool RootlessRedirect = false;

    bool operator==(const WindowValues &other) const = default;
};
