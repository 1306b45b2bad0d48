/*
 * Passes the arguments to runPictal and returns its exit code.
 */
#include "pictal/programstart.h"

int main(int argc, char **argv)
{
    return runPictal(argc, argv);
}
