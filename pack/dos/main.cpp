/*
 * Hands the command words to the DOS rebuild and returns its exit status unchanged.
 */
#include "pack/dos/dvpack_dos.h"
#include "platform/dos16/runtime.h"

int dosMain(int argc, char** argv) { return pack::runDvpackDos(argc, argv); }
