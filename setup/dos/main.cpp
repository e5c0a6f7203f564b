// DVSETUP on DOS: the installation sequence over the real PC. Arguments are ignored.
#include "platform/dos16/runtime.h"
#include "setup/install.h"

int dosMain(int, char**) { setup::runSequence(); }
