/*
 * Hands the arguments to pathsmith::run and returns its status.
 */
#include "run.h"

int main(int argc, char** argv) { return pathsmith::run(argc, argv); }
