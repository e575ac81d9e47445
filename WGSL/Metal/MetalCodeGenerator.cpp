/*
 * Turns a prepared shader module into one string of Metal source: a fixed header, then the text
 * that a FunctionDefinitionWriter appends to the same builder. An error from the writer ends the
 * generation before anything is logged. Finished text passes through a logging step, which also
 * installs the handler of the logging switch. That switch and the waiting registration are atomics
 * shared by concurrent generations; the rest of the state belongs to one call.
 */
#include "WGSL/Metal/MetalCodeGenerator.h"

#include "WGSL/Metal/MetalFunctionWriter.h"
#include "orrin/Assertions.h"
#include "orrin/text/PrintStream.h"

namespace WGSL::Metal {

std::atomic<bool> dumpMetalCode { false };

static std::atomic<NotificationRegistration> pendingRegistration { nullptr };

// A second registration set before a generation has taken the first replaces it, and null
// withdraws it.
void setNotificationRegistration(NotificationRegistration registration)
{
    pendingRegistration.store(registration, std::memory_order_release);
}

void dumpMetalCodeIfNeeded(Orrin::StringBuilder& text)
{
    // Generations run on many threads at once: the exchange hands a registration to exactly one of them. The
    // plain load before it keeps the usual case, nothing waiting, free of a write to the shared word.
    if (pendingRegistration.load(std::memory_order_relaxed)) {
        // Tested again because another thread may have taken the registration since the load.
        if (auto registration = pendingRegistration.exchange(nullptr, std::memory_order_acquire)) {
            registration(togglePrintMetalCodeNotificationName, [] {
                // An exclusive-or: atomic<bool> has no fetch_xor.
                bool current = dumpMetalCode.load(std::memory_order_relaxed);
                // A failed exchange reloads `current`, so the next try negates the fresh value.
                while (!dumpMetalCode.compare_exchange_weak(current, !current, std::memory_order_relaxed)) { }
            });
        }
    }

    if (!dumpMetalCode.load(std::memory_order_relaxed))
        return;
    Orrin::dataLog("Generated Metal code:", "\n");
    Orrin::dataLog(text.toString(), "\n");
}

std::optional<CompilationMessage> emitMetalFunctions(Orrin::StringBuilder& output, ShaderModule& module, PrepareResult& prepareResult, Orrin::HashMap<Orrin::String, ConstantValue>& constantValues, DeviceState deviceState)
{
    FunctionDefinitionWriter writer(output, module, prepareResult, constantValues, deviceState);
    return writer.write();
}

std::variant<Orrin::String, CompilationMessage> tryGenerateMetalCode(ShaderModule& module, PrepareResult& prepareResult, Orrin::HashMap<Orrin::String, ConstantValue>& constantValues, DeviceState deviceState)
{
    Orrin::StringBuilder output;
    output.append("#include <metal_stdlib>\n#include <metal_types>\n\nusing namespace metal;\n\n"_s);
    // The partly filled builder is dropped with the return.
    if (auto error = emitMetalFunctions(output, module, prepareResult, constantValues, deviceState))
        return std::move(*error);
    dumpMetalCodeIfNeeded(output);
    return output.toString();
}

Orrin::String generateMetalCode(ShaderModule& module, PrepareResult& prepareResult, Orrin::HashMap<Orrin::String, ConstantValue>& constantValues, DeviceState deviceState)
{
    auto generated = tryGenerateMetalCode(module, prepareResult, constantValues, deviceState);
    ORRIN_RELEASE_ASSERT(std::holds_alternative<Orrin::String>(generated));
    return std::get<Orrin::String>(std::move(generated));
}

} // namespace WGSL::Metal
