#pragma once
// Real child processes for tests: run a program to completion with captured output, or keep one
// running while the test talks to it.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct ProgramResult {
  int exit_status = -1;  // exit code when the program exited
  int signal = 0;        // terminating signal, 0 when it exited
  bool timed_out = false;
  std::string out;  // standard output
  std::string err;  // standard error
  // The largest resident size, in kB, of the program and of each process it waited for.
  long peak_kb = 0;
};

struct ProgramOptions {
  std::string input;                       // fed to standard input, then closed
  std::map<std::string, std::string> env;  // set (or, with an empty value, kept) on top
  std::vector<std::string> unset_env;      // removed from the environment
  std::string working_dir;                 // empty: the test's own
  std::chrono::milliseconds timeout{60000};
};

// Runs argv[0] (a path) with the arguments, waits for it and returns what it printed.
ProgramResult run_program(const std::vector<std::string>& argv, const ProgramOptions& options = {});

// A child that keeps running. Descriptors listed in keep_fds stay open in the child under the
// same numbers; standard output and error go to files read back by out() and err().
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::vector<int>& keep_fds = {},
               const ProgramOptions& options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Waits for the child to end; none when it is still running after the timeout.
  std::optional<ProgramResult> wait(std::chrono::milliseconds timeout);
  // Waits for the child to end; one still running after the timeout is killed, and the result
  // then says timed_out.
  ProgramResult finish(std::chrono::milliseconds timeout);
  void send_signal(int sig);
  std::string out() const;
  std::string err() const;

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string out_path_;
  std::string err_path_;
};

// The path of a program built in this tree (relative to the build directory).
std::string build_path(const std::string& relative);
