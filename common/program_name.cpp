/*
 * Holds the one definition behind the header's extern declaration.
 */
#include "common/program_name.h"

const char* program_name = "";
