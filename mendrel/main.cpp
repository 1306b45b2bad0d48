/*
 * Hands the command line to runMendrel() and returns its exit code.
 */
#include "mendrel/mendrelmain.h"

int main(int argc, char **argv)
{
    return runMendrel(argc, argv);
}
