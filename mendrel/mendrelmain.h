#pragma once

// The program: the report dialog for the crash named on the command line
// (argument 0 the crashed program's file name, argument 1 its dump). Returns the
// exit code: -1 (255 to the shell) without both arguments, else the event loop's.
int runMendrel(int argc, char **argv);
