/*
 * Hands the command line to runVellicor and exits with its result.
 */
#include "vellicor/shell/programstart.h"

int main(int argc, char **argv)
{
    return runVellicor(argc, argv);
}
