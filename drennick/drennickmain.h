#pragma once

namespace Drennick
{

// The daemon: listens on port 17001 (exit code 1 when it cannot), then serves until the
// product's lock file is gone or unowned (exit code 0). No window and no display.
int drennickMain(int argc, char **argv);

} // namespace Drennick
