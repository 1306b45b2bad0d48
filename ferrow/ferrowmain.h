#pragma once

// The Ferrow program: reads the mode and options, makes the two connections, exchanges
// hellos and carries the X connection until either side closes. Returns the exit code:
// 0 when a connection closed, 1 after a start-up failure line or a link error.
int ferrowMain(int argc, char **argv);
