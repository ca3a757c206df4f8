#include <iostream>

#include "cli/Cli.h"

int main(int argc, char** argv) { return CliProcessMain(argc, argv, std::cout, std::cerr); }
