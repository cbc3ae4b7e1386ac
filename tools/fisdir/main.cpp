/*
 * Builds the FIS directory tool and returns its exit status from main.
 */
#include "tools/fisdir/FisDirectoryTool.h"

int main(int argc, char** argv) { return FisDirectoryTool().run(argc, argv); }
