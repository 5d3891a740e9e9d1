// The main program: data module, main window, the windows beside it, message loop.
#include "porvex_start.h"

int main(int argc, char **argv)
{
    return RunPorvex(argc, argv);
}
