#include <gio/gdesktopappinfo.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "bake_key.h"
#include "deskbake_options.h"
#include "deskbake_run.h"
#include "desktop_entries.h"
#include "entry_command.h"
#include "exec_command.h"
#include "file_replacement.h"
#include "icon_refresh.h"
#include "icon_theme_lookup.h"
#include "picture_bake.h"
#include "theme_settings.h"

namespace {

struct Line {
  std::string label, icon, command, id;
  std::string sort_key;  // the label case-folded
};

std::string case_folded(const std::string& text) {
  gchar* folded = g_utf8_casefold(text.c_str(), static_cast<gssize>(text.size()));
  std::string key = folded != nullptr ? folded : text;
  g_free(folded);
  return key;
}

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

bool unfit_for_field(const std::string& text) {
  return text.find_first_of(")\n") != std::string::npos;
}

int launch(const std::string& id, const DeskbakeContext& context) {
  GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str());
  if (info == nullptr) {
    std::fprintf(context.err, "deskbake: %s: no such application\n", id.c_str());
    return 1;
  }
  const std::unique_ptr<GDesktopAppInfo, decltype(&g_object_unref)> owned(info, g_object_unref);
  GError* error = nullptr;
  if (!g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error)) {
    std::fprintf(context.err, "deskbake: %s: %s\n", id.c_str(), error->message);
    g_error_free(error);
    return 1;
  }
  return 0;
}

// Bakes one icon into <dir>/apps/<stem>.info by way of a temporary file; the failure's text.
std::string bake_one(const DeskbakeOptions& options, PpmPicture& colormap,
                     const PictureBakeContext& icon_context, const std::string& picture,
                     const std::string& target) {
  PictureBakeRequest icon;
  icon.dither = options.dither;
  icon.type = ICON_TOOL;
  icon.size = options.size;
  // A scalable picture is drawn at the desktop's size; bitmaps follow iconfrom's rules.
  icon.size_given = options.size_given || picture.ends_with(".svg");
  icon.picture = picture;
  FileReplacement file;
  if (std::string failure = file.open(target, 0644); !failure.empty()) return failure;
  if (auto failure =
          picture_bake_file(icon, colormap, icon_context, file.stream(), file.temporary())) {
    return failure->file + ": " + failure->reason;
  }
  return file.commit();
}

// Baking on several threads at once: the colour map rescaled once beforehand (later calls only
// read it), dithering started from no error (the converter's random start draws on the
// process's one generator, which threads would share, and would make every run's bytes
// differ), one thread for each icon's rows.
bool prepare_for_threads(const DeskbakeOptions& options, PpmPicture& colormap,
                         PictureBakeContext& icon_context) {
  static constexpr std::int32_t NO_START_ERROR[] = {0};
  if (icon_context.reduce.start_errors.empty()) icon_context.reduce.start_errors = NO_START_ERROR;
  if (options.threads > 1) icon_context.reduce.threads = 1;
  return rescale_colour_map(colormap, 255, icon_context.err);
}

int run(std::span<const char* const> args, const DeskbakeContext& context) {
  DeskbakeOptions options;
  const int status = tool_options_finish(parse_deskbake_options(args, options), "deskbake",
                                         DESKBAKE_USAGE, context.out, context.err);
  if (status >= 0) return status;
  if (!options.launch_id.empty()) return launch(options.launch_id, context);

  PictureBakeContext icon_context;
  icon_context.err = context.err;
  icon_context.library_dir = context.library_dir;
  icon_context.reduce = context.reduce;
  PpmPicture colormap;
  if (auto failure = picture_read_colour_map(options.map_name, icon_context, colormap)) {
    std::fprintf(context.err, "deskbake: %s: %s\n", failure->file.c_str(), failure->reason.c_str());
    return 1;
  }
  if (!prepare_for_threads(options, colormap, icon_context)) {
    ReduceResult unscalable;
    unscalable.status = ReduceStatus::colour_map_unscalable;
    std::fprintf(context.err, "deskbake: %s: %s", options.map_name.c_str(),
                 reduce_result_message(unscalable));
    return 1;
  }
  const std::string apps_dir = options.icon_dir + "/apps";
  if (g_mkdir_with_parents(apps_dir.c_str(), 0755) != 0) {
    std::fprintf(context.err, "deskbake: %s: %s\n", apps_dir.c_str(), std::strerror(errno));
    return 1;
  }

  const EntryScan scan = scan_desktop_entries();
  // A desktop that silently lacks what could not be read looks complete: refuse it.
  for (const ScanFailure& failure : scan.failures) {
    std::fprintf(context.err, "deskbake: %s: %s\n", failure.path.c_str(), failure.reason.c_str());
  }
  if (!scan.failures.empty()) return 1;
  if (scan.directories == 0) {
    std::fputs("deskbake: no applications directory could be read\n", context.err);
    return 1;
  }
  for (const EntrySkip& skip : scan.skipped) {
    std::fprintf(context.err, "deskbake: %s: skipped: %s\n", skip.id.c_str(), skip.reason.c_str());
  }

  IconSearchPaths search_paths = default_icon_search_paths();
  const std::string theme = choose_icon_theme(options.theme, search_paths, context.err);
  IconThemeLookup lookup(std::move(search_paths), theme, options.size);
  const std::optional<std::string> terminal = find_terminal();
  const std::string launcher =
      unfit_for_field(context.self_path) ? std::string("deskbake") : shell_quote(context.self_path);
  std::vector<Line> lines;
  std::vector<IconJob> jobs;
  std::vector<std::size_t> job_lines;
  for (const DesktopEntry& entry : scan.entries) {
    if (unfit_for_field(entry.id)) {
      std::fprintf(context.err, "deskbake: %s: skipped: its ID holds ')' or a line feed\n",
                   entry.id.c_str());
      continue;
    }
    if (entry.terminal && !terminal) {
      std::fprintf(context.err,
                   "deskbake: %s: skipped: Terminal=true, and neither x-terminal-emulator nor "
                   "xterm is in the path\n",
                   entry.id.c_str());
      continue;
    }
    Line line;
    line.id = entry.id;
    line.label = deskbake_label(entry.name);
    line.sort_key = case_folded(line.label);
    line.command = entry_command(entry, terminal.value_or(""));
    if (unfit_for_field(line.command))
      line.command = "exec " + launcher + " -launch " + shell_quote(entry.id);

    std::string stem = entry.id;
    if (stem.ends_with(".desktop")) stem.resize(stem.size() - 8);
    if (entry.icon.empty()) {
      std::fprintf(context.err, "deskbake: %s: no icon named\n", entry.id.c_str());
    } else if (auto picture = lookup.find(entry.icon)) {
      jobs.push_back({*picture, stem + ".info"});
      job_lines.push_back(lines.size());
    } else {
      std::fprintf(context.err, "deskbake: %s: icon \"%s\" not found\n", entry.id.c_str(),
                   entry.icon.c_str());
    }
    lines.push_back(std::move(line));
  }

  IconRefresh refresh(apps_dir, bake_settings_text(options, colormap));
  const std::vector<IconOutcome> outcomes =
      refresh.bake(jobs, options.threads, [&](const IconJob& job) {
        return bake_one(options, colormap, icon_context, job.picture, apps_dir + "/" + job.name);
      });
  int baked = 0, unchanged = 0;
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    Line& line = lines[job_lines[k]];
    if (outcomes[k].state == IconState::failed) {
      std::fprintf(context.err, "deskbake: %s: %s\n", line.id.c_str(), outcomes[k].failure.c_str());
      continue;
    }
    line.icon = "apps/" + jobs[k].name;
    ++(outcomes[k].state == IconState::baked ? baked : unchanged);
  }

  // Label order without regard to case (Unicode case folding), then byte order: the same on
  // every machine, whatever its locale.
  std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    if (a.sort_key != b.sort_key) return a.sort_key < b.sort_key;
    if (a.label != b.label) return a.label < b.label;
    return a.id < b.id;
  });
  errno = 0;
  for (const Line& line : lines) {
    std::fprintf(context.out, "(%s) (%s) (%s)\n", line.label.c_str(), line.icon.c_str(),
                 line.command.c_str());
  }
  if (std::fflush(context.out) != 0 || std::ferror(context.out)) {
    const int error = errno;
    std::fprintf(context.err, "deskbake: standard output: %s\n",
                 error != 0 ? std::strerror(error) : "write error");
    int kept = 0;
    const std::string failure = refresh.finish(false, kept);
    if (!failure.empty()) std::fprintf(context.err, "deskbake: %s\n", failure.c_str());
    return 1;
  }
  int removed = 0;
  const std::string failure = refresh.finish(true, removed);
  if (!failure.empty()) {
    std::fprintf(context.err, "deskbake: %s\n", failure.c_str());
    return 1;
  }
  const std::size_t count = lines.size();
  std::fprintf(context.err, "%zu applications, %d icons baked, ", count, baked);
  if (unchanged > 0) std::fprintf(context.err, "%d unchanged, ", unchanged);
  if (removed > 0) std::fprintf(context.err, "%d removed, ", removed);
  std::fprintf(context.err, "%zu without an icon\n",
               count - static_cast<std::size_t>(baked + unchanged));
  return 0;
}

}  // namespace

std::string deskbake_label(std::string label) {
  for (char& c : label) {
    if (c == ')') c = ']';
    if (c == '\n' || c == '\r') c = ' ';
  }
  return label;
}

int deskbake_run(std::span<const char* const> args, const DeskbakeContext& context) {
  try {
    return run(args, context);
  } catch (const std::bad_alloc&) {
    std::fputs("deskbake: out of memory!\n", context.err);
    return 1;
  }
}
