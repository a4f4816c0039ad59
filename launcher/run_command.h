#pragma once
// Starts a configured command in the background through the shell, without waiting for it.
// The text is the user's own and goes to the shell unchanged.
void run_command(const char* command);
