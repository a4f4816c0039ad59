#pragma once
// Bringing DIR/apps/ up to date: the run's icons are baked on a pool of threads, except those
// whose key (bake_key.h) is the one the manifest recorded and whose file is still as it was
// written; afterwards the icons deskbake made that the run no longer names are removed and the
// manifest is written again.

#include <functional>
#include <string>
#include <vector>

#include "tools/deskbake/deskbake_manifest.h"

struct IconJob {
  std::string picture;
  std::string name;  // the file name in DIR/apps/
};

enum class IconState { baked, unchanged, failed };

struct IconOutcome {
  IconState state = IconState::failed;
  std::string failure;  // for failed
};

// Bakes one icon into its file; "" for success, else the failure's text. Runs on any thread.
using IconBaker = std::function<std::string(const IconJob&)>;

class IconRefresh {
 public:
  // settings: bake_settings_text of the run.
  IconRefresh(std::string apps_dir, std::string settings);

  // One outcome per job, in the jobs' order, whatever the number of threads.
  std::vector<IconOutcome> bake(const std::vector<IconJob>& jobs, int threads,
                                const IconBaker& baker);

  // Removes (when asked: once the configuration that no longer names them is written) the
  // files of the last run's manifest that this run did not make and that are still as they were
  // written, and writes the manifest of what deskbake made and is still there. The failure's
  // text, "" for success; `removed` counts the files removed.
  std::string finish(bool remove_stale, int& removed);

 private:
  std::string apps_dir_;
  std::string settings_;
  Manifest previous_;
  Manifest current_;
};
