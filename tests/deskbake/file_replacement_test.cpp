// A replacement whose write fails says the system's reason for that write, and leaves the old
// file and no temporary.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "tools/deskbake/file_replacement.h"

namespace {

TEST(FileReplacement, AFailedWriteSaysItsOwnReason) {
  TempDir dir;
  const std::string target = dir.write("target", "old\n");
  int result[2];
  ASSERT_EQ(pipe(result), 0);
  // A file size limit in a child of its own: past it a write fails with EFBIG, as on a full
  // disk with ENOSPC.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    FileReplacement file;
    std::string text = file.open(target, 0644);
    if (text.empty()) {
      const std::string bytes(100000, 'x');
      std::fwrite(bytes.data(), 1, bytes.size(), file.stream());
      text = file.commit(true);
    }
    const ssize_t written = write(result[1], text.data(), text.size());
    _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  close(result[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(result[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(result[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(text.ends_with(": File too large")) << text;
  EXPECT_EQ(read_file(target), "old\n");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1u) << "a temporary file stayed";
}

}  // namespace
