#include "cli/Main.h"

int main(int argc, char** argv)
{
    return zefcli::Main(argc, argv);
}
