// zef-cli as it is installed, but that lets a test scan its memory once the command is done:
// the scan runs on a thread of its own, so that it neither writes over the stack the command
// left nor takes its memory from the heap the command freed.

#include "cli/Main.h"
#include "support/MemoryScan.h"

#include <thread>

int main(int argc, char** argv)
{
    const int status = zefcli::Main(argc, argv);
    std::thread(zeftest::answerScan, status).join();
    return status;
}
