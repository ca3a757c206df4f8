/*
 * Makes sure the standard streams are open, then runs the command line on cout and cerr.
 */
#include <iostream>

#include "cli/Cli.h"
#include "platform/StandardStreams.h"

int main(int argc, char** argv) {
    EnsureStandardStreamsOpen();
    return CliProcessMain(argc, argv, std::cout, std::cerr);
}
