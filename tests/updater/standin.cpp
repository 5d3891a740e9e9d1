// Stands in for the main program in the updater's tests: waits until it is stopped.
// With --ignore-term it ignores the request to close, so only a forced stop ends it.
#include <csignal>
#include <cstring>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--ignore-term") == 0)
        std::signal(SIGTERM, SIG_IGN);
    // Tells the test that it is set up: a slow start (a sanitizer build) would otherwise
    // meet the stop request before the signal is ignored.
    (void)!write(STDOUT_FILENO, "r", 1);
    for (;;)
        pause();
}
