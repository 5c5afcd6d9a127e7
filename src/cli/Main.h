#pragma once

namespace zefcli {

// The whole tool: parses the arguments, runs the command, tells what went wrong and returns the
// exit status. main() is nothing more, so that a test's build of the tool can add to it.
int Main(int argc, char** argv);

}  // namespace zefcli
