#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <optional>
#include <utility>

#include "tools/deskbake/bake_key.h"
#include "tools/deskbake/bake_pool.h"
#include "tools/deskbake/icon_refresh.h"

IconRefresh::IconRefresh(std::string apps_dir, std::string settings)
    : apps_dir_(std::move(apps_dir)),
      settings_(std::move(settings)),
      previous_(manifest_read(apps_dir_)) {}

std::vector<IconOutcome> IconRefresh::bake(const std::vector<IconJob>& jobs, int threads,
                                           const IconBaker& baker) {
  std::vector<IconOutcome> outcomes(jobs.size());
  std::vector<std::string> keys(jobs.size());
  std::vector<std::size_t> pending;
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    keys[k] = bake_key(settings_, jobs[k].picture);
    const auto known = previous_.find(jobs[k].name);
    if (!keys[k].empty() && known != previous_.end() && known->second.key == keys[k] &&
        manifest_file_intact(apps_dir_ + "/" + jobs[k].name, known->second)) {
      outcomes[k].state = IconState::unchanged;
      current_[jobs[k].name] = known->second;
    } else {
      pending.push_back(k);
    }
  }
  // The picture library reads its list of loaders on first use; done here, before the threads.
  g_slist_free(gdk_pixbuf_get_formats());
  std::vector<std::optional<ManifestEntry>> stamps(jobs.size());
  bake_pool_run(pending.size(), threads, [&](std::size_t p) {
    const std::size_t k = pending[p];
    outcomes[k].failure = baker(jobs[k]);
    if (!outcomes[k].failure.empty()) return;
    outcomes[k].state = IconState::baked;
    // A picture that could not be keyed gets a key no run matches: baked each time, and still
    // recorded as deskbake's own.
    stamps[k] = manifest_stamp(apps_dir_ + "/" + jobs[k].name, keys[k].empty() ? "-" : keys[k]);
  });
  for (const std::size_t k : pending) {
    if (stamps[k]) current_[jobs[k].name] = *stamps[k];
  }
  return outcomes;
}

std::string IconRefresh::finish(bool remove_stale, int& removed) {
  removed = 0;
  Manifest next = current_;
  for (const auto& [name, entry] : previous_) {
    if (current_.count(name) != 0) continue;
    const std::string path = apps_dir_ + "/" + name;
    // A file changed since deskbake wrote it is someone else's now: left, and forgotten.
    if (!manifest_file_intact(path, entry)) continue;
    if (remove_stale && std::remove(path.c_str()) == 0) {
      ++removed;
    } else {
      next[name] = entry;
    }
  }
  return manifest_write(apps_dir_, next);
}
