/*
 * Entry point for vscstats: PortStatistics in its Vitesse variant.
 */
#include "tools/mvstats/PortStatistics.h"

int main(int argc, char** argv) { return PortStatistics(argc, argv, PortStatistics::vitesse).execute(); }
