#include "Runner/TestTesselAPI.h"

int main(int argc, char** argv)
{
    TestTesselAPI::programEntry(argc, argv);
}
