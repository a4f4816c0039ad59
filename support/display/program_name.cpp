/*
 * Holds the one modifiable pointer that other files share through the extern.
 */
#include "display/program_name.h"

const char* program_name = "";
