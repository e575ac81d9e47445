/*
 * Runs googletest once its flags are parsed and reports finished cases in the runner's own line
 * format. A single controller is created on first use, and its constructor prepares the main
 * thread and the process privileges before a test can run. The printer gathers failure text while
 * a case runs and writes it with the verdict when the case ends.
 */
#include "Runner/TestsController.h"

#include "Runner/TestTesselAPISupport.h"
#include "orrin/ProcessSetup.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace TestTesselAPI {

namespace {
std::once_flag controllerOnce;
std::atomic<TestsController*> controller;
}

TestsController& TestsController::singleton()
{
    std::call_once(controllerOnce, [] {
        controller.store(new TestsController, std::memory_order_release);
    });
    return *controller.load(std::memory_order_acquire);
}

TestsController::TestsController()
{
    Orrin::initializeMainThread();
    Orrin::setProcessPrivileges(Orrin::allPrivileges());
}

bool TestsController::run(int count, char** vector, bool* didRunAnyTest)
{
    // Decided before googletest takes its flags out of the vector.
    bool detailed = false;
    for (int i = 1; i < count; ++i) {
        if (vector[i] && !std::strcmp(vector[i], "--gtest_brief=0"))
            detailed = true;
    }

    // InitGoogleTest lowers the count as it removes its flags, so it gets a copy.
    int argumentCount = count;
    testing::InitGoogleTest(&argumentCount, vector);

    auto* unitTest = testing::UnitTest::GetInstance();
    if (!detailed) {
        auto& listeners = unitTest->listeners();
        // Release gives up googletest's ownership, so the default printer is deleted here; Append
        // hands the new one over to googletest.
        delete listeners.Release(listeners.default_result_printer());
        listeners.Append(new Printer);
    }

    int result = unitTest->Run();

    // A listing can select cases without running them, hence the separate test. The count is taken
    // after filtering, so a filter that matches nothing gives false.
    if (didRunAnyTest)
        *didRunAnyTest = GTEST_FLAG_GET(list_tests) ? false : unitTest->test_to_run_count() > 0;
    // Run returns 0 on success.
    return !result;
}

void Printer::OnTestPartResult(const testing::TestPartResult& result)
{
    // Success and skip parts are dropped, so a skipped case gets its line without a reason.
    if (result.type() != testing::TestPartResult::kNonFatalFailure && result.type() != testing::TestPartResult::kFatalFailure)
        return;
    // Appends, since one case can fail several times. A part reads "\nfile.cpp:12\nsummary\n\n".
    m_failures += '\n';
    const char* file = result.file_name();
    if (file && *file) {
        m_failures += file;
        m_failures += ':';
        m_failures += std::to_string(result.line_number());
    } else
        m_failures += "File name unavailable";
    m_failures += '\n';
    m_failures += result.summary();
    m_failures += "\n\n";
}

void Printer::OnTestEnd(const testing::TestInfo& info)
{
    auto* result = info.result();
    std::string line;
    // A skipped case is reported like a failed one; googletest's own verdict is not affected.
    if (result->Skipped() || result->Failed())
        line = std::string("**FAIL** ") + info.test_suite_name() + "." + info.name() + "\n" + m_failures;
    else
        line = std::string("**PASS** ") + info.test_suite_name() + "." + info.name() + "\n";
    std::fputs(line.c_str(), m_output);
    // Cleared after a pass too, so no text carries over to the next case.
    m_failures.clear();
}

} // namespace TestTesselAPI

bool TestTesselAPIRunTests(int count, char** vector, bool* didRunAnyTest)
{
    return TestTesselAPI::TestsController::singleton().run(count, vector, didRunAnyTest);
}
