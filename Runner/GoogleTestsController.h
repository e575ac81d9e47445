#pragma once

#include "Runner/TestRunner.h"
#include "orrin/Assertions.h"
#include "orrin/FastMalloc.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

// The googletest pass: runs every selected googletest case on the calling (main) thread. Never fails.
class GoogleTestsController final : public TestRunner {
public:
    void run(const TestRunnerConfiguration&, TestRunCompletion) override;
    static TestRunResult runSynchronously(const TestRunnerConfiguration&);

    // The googletest argument vector; the forwarded "--gtest_..." arguments come from the process arguments.
    static std::vector<std::string> parseArguments(const TestRunnerConfiguration&);
    static std::vector<std::string> parseArguments(const TestRunnerConfiguration&, const std::vector<std::string>& processArguments);
};

// Calls `operation(count, vector)` with NUL-terminated copies of the list followed by a null entry. The callee may
// rearrange the vector; the copies are freed, each once, after it returns.
template<typename Operation>
auto withUnsafeMutableCStyleArguments(const std::vector<std::string>& list, Operation&& operation)
{
    ORRIN_RELEASE_ASSERT(list.size() <= static_cast<size_t>(INT_MAX));
    std::vector<char*> copies;
    copies.reserve(list.size());
    for (auto& element : list) {
        auto* copy = static_cast<char*>(Orrin::fastMalloc(element.size() + 1));
        std::memcpy(copy, element.c_str(), element.size() + 1);
        copies.push_back(copy);
    }
    std::vector<char*> vector = copies;
    vector.push_back(nullptr);
    struct FreeCopies {
        std::vector<char*>& copies;
        ~FreeCopies()
        {
            for (char* copy : copies)
                Orrin::fastFree(copy);
        }
    } freeCopies { copies };
    return operation(static_cast<int>(copies.size()), vector.data());
}
