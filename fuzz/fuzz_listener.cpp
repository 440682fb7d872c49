// libFuzzer entry of the login listener's request parser (see FuzzTargets.h).
#include "fuzz/FuzzHome.h"
#include "fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    twfuzz::SetUpProcess(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    twfuzz::RunLoopbackRequest(data, size);
    return 0;
}
