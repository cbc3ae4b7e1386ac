/*
 * The program entry only forwards its arguments to Serialhost::run, which tests can also reach.
 */
#include "tools/serialhost/SerialhostMain.h"

int main(int argc, char** argv) { return Serialhost::run(argc, argv); }
