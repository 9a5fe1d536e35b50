/*
 * Test program entry point that hands its arguments to RunQtTests and returns its result.
 */
#include "support/QtTestMain.h"

int main(int argc, char** argv) { return mv::test::RunQtTests(argc, argv); }
