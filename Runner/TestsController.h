#pragma once

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace TestTesselAPI {

// Runs googletest for the process. Created once, on the main thread, and never destroyed.
class TestsController {
public:
    static TestsController& singleton();

    bool run(int count, char** vector, bool* didRunAnyTest);

private:
    TestsController();
};

// Writes one "**PASS** " or "**FAIL** " line per finished case, with the failure text after a failure.
class Printer final : public testing::EmptyTestEventListener {
public:
    explicit Printer(FILE* output = stdout)
        : m_output(output)
    {
    }

    void OnTestPartResult(const testing::TestPartResult&) override;
    void OnTestEnd(const testing::TestInfo&) override;

private:
    FILE* m_output;
    std::string m_failures;
};

} // namespace TestTesselAPI
