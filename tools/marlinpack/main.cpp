// marlinpack: builds an installer from a TOML project, shows what an
// installer contains, or checks one under Wine (see cli.h).
//
//   marlinpack [build] PROJECT.toml -o SETUP.exe [--stub STUB.exe] [--search DIR]... [--threads N]
//   marlinpack dump SETUP.exe
//   marlinpack verify SETUP.exe [--keep] [--json FILE] [--timeout SECONDS]
#include "cli.h"

#include <iostream>

int main(int argc, char** argv)
{
    return marlinpack::RunCommandLine(argc, argv, std::cout, std::cerr);
}
