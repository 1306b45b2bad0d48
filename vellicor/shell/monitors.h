#pragma once

// The number of display monitors the windowing system reports; 0 when there is no GUI
// application or no screen. Used by the Window tab and the XDMCP editor.
int countMonitors();
