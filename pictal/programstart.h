#pragma once

// The whole Pictal program: the application, the review dialog and the event loop.
// Returns the exit code: 0, or 1 when the display is not X11.
int runPictal(int argc, char **argv);
