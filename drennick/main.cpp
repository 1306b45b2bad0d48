#include "drennickmain.h"

int main(int argc, char **argv)
{
    return Drennick::drennickMain(argc, argv);
}
