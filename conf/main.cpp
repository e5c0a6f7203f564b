// dvconf: edits the operating parameters of ZUN01.SYS in the current directory.
#include "conf/app.h"
#include "platform/machine.h"

int main() { return platform::runProgram(conf::runParamEditor); }
