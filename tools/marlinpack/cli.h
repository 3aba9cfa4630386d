// marlinpack's command line: the subcommands build (the default when the
// first argument is a project file), dump and verify, their options and
// their help.
#pragma once

#include <ostream>

namespace marlinpack {

// Runs marlinpack with the given arguments (argv[0] is the program).
// Returns the exit code: 0 done, 1 refused (a project, installer or check
// that fails), 2 a wrong command line or a check that could not be made.
int RunCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace marlinpack
