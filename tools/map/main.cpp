/*
 * Passes the command line unchanged to maptool::Main and exits with its result.
 */
#include "MapTool.h"

int main(int argc, char** argv) { return maptool::Main(argc, argv); }
