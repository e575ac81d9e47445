#include "Platform/Notifications.h"
#include "Runner/TestTesselAPI.h"
#include "WGSL/Metal/MetalCodeGenerator.h"

int main(int argc, char** argv)
{
    // The compiler's debug switch answers the platform's notifications; the compiler links none of its own.
    WGSL::Metal::setNotificationRegistration([](const char* name, void (*handler)()) {
        Platform::registerNotificationHandler(name, handler);
    });
    TestTesselAPI::programEntry(argc, argv);
}
