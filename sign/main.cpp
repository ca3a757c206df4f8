/*
 * Runs the signing tool on the process's standard streams and returns its status.
 */
#include <iostream>

#include "platform/StandardStreams.h"
#include "sign/SignTool.h"

int main(int argc, char** argv) {
    EnsureStandardStreamsOpen();
    return HendleSignMain(argc, argv, std::cout, std::cerr);
}
