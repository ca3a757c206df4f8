#include <iostream>

#include "cli/Cli.h"

int main(int argc, char** argv) { return CliMain(argc, argv, std::cout, std::cerr); }
