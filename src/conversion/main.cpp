/*
 * Hands the command line to RunScoreconv, whose result becomes the exit status.
 */
#include "conversion/conversion_run.h"

int main(int argc, char** argv) { return scoreconv::RunScoreconv(argc, argv); }
