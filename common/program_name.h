#pragma once
// The program's name (argument 0): the prefix of the connection failure message and of the
// messages of the display library and the launcher. module_start sets it; it is empty until then.
extern const char* program_name;
