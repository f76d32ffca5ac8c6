/*
 * Hands the arguments, program name first, to run_program without frame limits.
 */
#include "shell/program.h"

int main(int argc, char** argv) { return bl::run_program(std::vector<std::string>(argv, argv + argc)); }
