/*
 * Hands the command line to vantok_main and returns its result as the exit status.
 */
#include "vantok/run.h"

int main(int argc, char** argv) { return vantok::vantok_main(argc, argv); }
