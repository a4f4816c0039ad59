/*
 * Defines the global program name pointer, which starts out non-null.
 */
#include "support/module/program_name.h"

const char* program_name = "";
