/*
 * Hands the argument vector to rexecMain, whose result becomes the exit code.
 */
#include "session.h"

int main(int argc, char **argv)
{
    return Halvern::rexecMain(argc, argv);
}
