#include <unistd.h>

// Companion process of the engine's tools test: the parent blocks on one byte to learn that we are running,
// then expects us to stay alive for a while.
int main()
{
    // One unbuffered write: a stdio buffer would hold the byte back until exit.
    if (write(STDOUT_FILENO, "r", 1) != 1)
        return 1;

    // sleep() returns early with the time left when a signal handler ran; keep the promised lifetime.
    unsigned secondsLeft = 30;
    while (secondsLeft)
        secondsLeft = sleep(secondsLeft);
    return 0;
}
