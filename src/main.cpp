/*
 * Hands the command line on; what RunVarnox returns becomes the exit code.
 */
#include "varnox.h"

int main(int argc, char** argv) { return varnox::RunVarnox(argc, argv); }
