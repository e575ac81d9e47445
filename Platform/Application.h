#pragma once

namespace Platform {

// The shared application object: one per process, created on first use on the main thread. Running it serves the
// main run loop until someone stops that loop.
class Application {
public:
    static Application& shared();
    static bool exists();

    void run();
    void stop();

private:
    Application() = default;
};

} // namespace Platform
