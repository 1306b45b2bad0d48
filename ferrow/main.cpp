/*
 * Passes the command line to ferrowMain, whose result becomes the exit status.
 */
#include "ferrowmain.h"

int main(int argc, char **argv)
{
    return ferrowMain(argc, argv);
}
