#pragma once
// The program's name (argument 0), the prefix of the library's fatal messages. The program
// sets it at start-up; it is empty until then.
extern const char* program_name;
