#include <gio/gdesktopappinfo.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "formats/config_line/config_line.h"
#include "formats/icon/icon_format.h"
#include "tools/deskbake/bake_key.h"
#include "tools/deskbake/bake_pool.h"
#include "tools/deskbake/default_icons.h"
#include "tools/deskbake/deskbake_options.h"
#include "tools/deskbake/deskbake_run.h"
#include "tools/deskbake/desktop_entries.h"
#include "tools/deskbake/desktop_lines.h"
#include "tools/deskbake/entry_command.h"
#include "tools/deskbake/entry_exclusion.h"
#include "tools/deskbake/exec_command.h"
#include "tools/deskbake/file_replacement.h"
#include "tools/deskbake/icon_folder_lock.h"
#include "tools/deskbake/icon_load_check.h"
#include "tools/deskbake/icon_refresh.h"
#include "tools/deskbake/icon_theme_lookup.h"
#include "tools/deskbake/theme_settings.h"
#include "tools/picture_icons/picture_bake.h"

namespace {

using Line = DesktopLine;

// The theme icon of an application in general, for those without one of their own.
constexpr const char* GENERIC_ICON = "application-x-executable";

int launch(const std::string& id, const DeskbakeContext& context) {
  GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str());
  // The ID as people say it, "org.gnome.Calculator", names the file with ".desktop".
  if (info == nullptr && !id.ends_with(".desktop")) {
    info = g_desktop_app_info_new((id + ".desktop").c_str());
  }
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
  // Every icon of a desktop fills the box, whatever the size of its picture.
  icon.size_given = true;
  icon.picture = picture;
  icon.planar = options.planar;
  icon.colours = options.colours;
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

// Where -o writes: the file the name leads to (through links: a configuration kept elsewhere),
// replaced when it is a regular file, whose permission bits the new one gets, or made when the
// name does not exist yet in a folder that does. Anything else (a device, a FIFO, a folder, a
// link to one such) is refused: replaced it would become a regular file, and written into it
// could wait for ever. "" when it can be written, else the failure's text.
std::string output_target(const std::string& output, std::string& target, mode_t& mode) {
  target = output;
  if (char* real = realpath(output.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  struct stat about {};
  if (stat(target.c_str(), &about) == 0) {
    if (!S_ISREG(about.st_mode)) {
      return output +
             ": not a regular file (-o replaces only a regular file; without -o the "
             "configuration goes to standard output)";
    }
    mode = about.st_mode & 0777;
    return {};
  }
  if (errno != ENOENT) return output + ": " + std::strerror(errno);
  mode = 0644;
  const std::filesystem::path folder = std::filesystem::path(target).parent_path();
  const std::string folder_name = folder.empty() ? std::string(".") : folder.string();
  if (stat(folder_name.c_str(), &about) != 0) return output + ": " + std::strerror(errno);
  if (!S_ISDIR(about.st_mode)) return output + ": " + std::strerror(ENOTDIR);
  return {};
}

// Whether `folder` is the icon folder or one above it, and so made with the icon folder.
bool made_with_icon_folder(const std::string& folder, const std::string& icon_dir) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path outer = fs::absolute(folder, error).lexically_normal();
  const fs::path inner = fs::absolute(icon_dir, error).lexically_normal();
  if (error) return false;
  const fs::path relative = inner.lexically_relative(outer);
  return !relative.empty() && *relative.begin() != "..";
}

// -o's file can be written, checked before anything is baked; false when not (said on the
// error stream). A folder that does not exist yet is fine when the icon folder is made in it
// (-icondir ~/.orvex/icons -o ~/.orvex/desktop.conf on a new account).
bool output_usable(const std::string& output, const std::string& icon_dir,
                   const DeskbakeContext& context) {
  std::string target;
  mode_t mode = 0;
  std::string failure = output_target(output, target, mode);
  if (!failure.empty()) {
    const std::string folder = std::filesystem::path(target).parent_path().string();
    struct stat about {};
    if (!folder.empty() && stat(folder.c_str(), &about) != 0 && errno == ENOENT &&
        made_with_icon_folder(folder, icon_dir)) {
      failure.clear();
    }
  }
  if (!failure.empty()) std::fprintf(context.err, "deskbake: %s\n", failure.c_str());
  return failure.empty();
}

// The configuration on the output stream, or with -o into the file by way of a temporary file, so
// that a failure leaves the old configuration whole; the failure's text.
std::string write_config(const std::string& text, const DeskbakeOptions& options,
                         const DeskbakeContext& context) {
  if (options.output.empty()) {
    errno = 0;
    std::fwrite(text.data(), 1, text.size(), context.out);
    if (std::fflush(context.out) != 0 || std::ferror(context.out)) {
      return std::string("standard output: ") + (errno != 0 ? std::strerror(errno) : "write error");
    }
    return {};
  }
  std::string target;
  mode_t mode = 0;
  if (std::string failure = output_target(options.output, target, mode); !failure.empty()) {
    return failure;
  }
  FileReplacement file;
  if (std::string failure = file.open(target, mode); !failure.empty()) return failure;
  std::fwrite(text.data(), 1, text.size(), file.stream());
  return file.commit(true);
}

// The icon folder made, locked for the run and rid of what killed runs left there; false when
// that fails (said on the error stream).
bool take_icon_folder(const std::string& icon_dir, IconFolderLock& lock,
                      const DeskbakeContext& context) {
  const std::string apps_dir = icon_dir + "/apps";
  if (g_mkdir_with_parents(apps_dir.c_str(), 0755) != 0) {
    std::fprintf(context.err, "deskbake: %s: %s\n", apps_dir.c_str(), std::strerror(errno));
    return false;
  }
  if (std::string failure = lock.take(icon_dir, context.err); !failure.empty()) {
    std::fprintf(context.err, "deskbake: %s\n", failure.c_str());
    return false;
  }
  for (const std::string& folder : {icon_dir, apps_dir}) {
    if (std::string failure = remove_stale_temporaries(folder); !failure.empty()) {
      std::fprintf(context.err, "deskbake: %s\n", failure.c_str());
    }
  }
  return true;
}

// The default icons copied into the icon folder where missing, and the tool icon checked; false
// when that fails (said on the error stream).
bool install_defaults(const std::string& icon_dir, const DeskbakeContext& context) {
  std::vector<std::string> sources = {context.library_dir + "icons"};
  if (!context.build_icon_dir.empty()) sources.push_back(context.build_icon_dir);
  const std::vector<std::string> failures = install_default_icons(icon_dir, sources);
  for (const std::string& failure : failures) {
    std::fprintf(context.err, "deskbake: %s\n", failure.c_str());
  }
  if (!failures.empty()) return false;
  const std::string tool_icon = icon_dir + "/" + DESKBAKE_TOOL_ICON;
  if (!deskbake_icon_loads(tool_icon)) {
    std::fprintf(context.err,
                 "deskbake: %s: does not load as an icon, and runicons falls back to it; remove "
                 "it to have the bundled one copied\n",
                 tool_icon.c_str());
    return false;
  }
  return true;
}

struct RunCounts {
  std::size_t applications = 0, without_icon = 0, skipped = 0;
  int baked = 0, unchanged = 0, removed = 0;
};

// "1 icon", "2 icons".
std::string counted(std::size_t count, const char* one, const char* more) {
  return std::to_string(count) + " " + (count == 1 ? one : more);
}

// The run's last line: the applications the configuration holds, what became of their icons,
// the entries skipped.
void print_summary(const RunCounts& counts, std::FILE* err) {
  std::string text = counted(counts.applications, "application", "applications") + ", " +
                     counted(static_cast<std::size_t>(counts.baked), "icon", "icons") + " baked";
  if (counts.unchanged > 0) text += ", " + std::to_string(counts.unchanged) + " unchanged";
  if (counts.removed > 0) text += ", " + std::to_string(counts.removed) + " removed";
  text += ", " + std::to_string(counts.without_icon) + " without an icon";
  if (counts.skipped > 0) text += ", " + std::to_string(counts.skipped) + " skipped";
  std::fprintf(err, "%s\n", text.c_str());
}

// What the phases of a run share: the options and the program's context as given, and what
// setting up made of them.
struct BakeRun {
  BakeRun(const DeskbakeOptions& given, const DeskbakeContext& program)
      : options(given), context(program) {}
  const DeskbakeOptions& options;
  const DeskbakeContext& context;
  PictureBakeContext icon_context;
  PpmPicture colormap;
  IconFolderLock lock;
  RunCounts counts;
  std::string apps_dir;
  std::optional<IconThemeLookup> lookup;
};

// The desktop being made: one line per application, the icons to bake for them.
struct DesktopPlan {
  std::vector<Line> lines;
  std::vector<IconJob> jobs;
  std::vector<std::size_t> job_lines;  // the line of each job
  std::vector<std::string> unused_exclusions;
};

void report(const BakeRun& run, const std::string& failure) {
  std::fprintf(run.context.err, "deskbake: %s\n", failure.c_str());
}

// The colour map, read and made ready for baking on threads, and the icon folder taken with the
// default icons in it; false when any of that fails (said on the error stream).
bool set_up(BakeRun& run) {
  const DeskbakeOptions& options = run.options;
  run.icon_context.err = run.context.err;
  run.icon_context.library_dir = run.context.library_dir;
  run.icon_context.reduce = run.context.reduce;
  if (auto failure = picture_read_colour_map(options.map_name, run.icon_context, run.colormap)) {
    report(run, failure->file + ": " + failure->reason);
    return false;
  }
  if (!prepare_for_threads(options, run.colormap, run.icon_context)) {
    ReduceResult unscalable;
    unscalable.status = ReduceStatus::colour_map_unscalable;
    std::fprintf(run.context.err, "deskbake: %s: %s", options.map_name.c_str(),
                 reduce_result_message(unscalable));
    return false;
  }
  run.apps_dir = options.icon_dir + "/apps";
  return take_icon_folder(options.icon_dir, run.lock, run.context) &&
         install_defaults(options.icon_dir, run.context);
}

// The installed entries; none when a folder or entry could not be read, since a desktop that
// silently lacks it looks complete (said on the error stream).
std::optional<EntryScan> scan(BakeRun& run) {
  EntryScan found = scan_desktop_entries(run.options.desktop ? desktop_names(*run.options.desktop)
                                                             : current_desktops());
  run.counts.skipped = found.skipped.size();
  for (const ScanFailure& failure : found.failures)
    report(run, failure.path + ": " + failure.reason);
  if (!found.failures.empty()) return std::nullopt;
  if (found.directories == 0) {
    std::fputs("deskbake: no applications directory could be read\n", run.context.err);
    return std::nullopt;
  }
  for (const EntrySkip& skip : found.skipped) report(run, skip.id + ": skipped: " + skip.reason);
  return found;
}

// The entries that become lines, with their commands, and the theme icons to bake for them.
DesktopPlan choose(BakeRun& run, const EntryScan& scan) {
  const DeskbakeOptions& options = run.options;
  IconSearchPaths search_paths = default_icon_search_paths();
  const std::string theme = choose_icon_theme(options.theme, search_paths, run.context.err);
  run.lookup.emplace(std::move(search_paths), theme, options.size);
  const std::optional<std::string> terminal = find_terminal();
  const std::string launcher = !config_field_fits(run.context.self_path)
                                   ? std::string("deskbake")
                                   : shell_quote(run.context.self_path);
  EntryExclusion exclusion;
  for (const std::string& list : options.exclude) exclusion.add_list(list);
  DesktopPlan plan;
  for (const DesktopEntry& entry : scan.entries) {
    if (exclusion.excludes(entry)) continue;
    if (!config_field_fits(entry.id)) {
      report(run, entry.id + ": skipped: its ID holds ')' or a line feed");
      ++run.counts.skipped;
      continue;
    }
    if (entry.terminal && !terminal) {
      report(run, entry.id +
                      ": skipped: Terminal=true, and neither x-terminal-emulator nor xterm is in "
                      "the path");
      ++run.counts.skipped;
      continue;
    }
    Line line;
    line.id = entry.id;
    line.label = deskbake_label(entry.name);
    line.command = entry_command(entry, terminal.value_or(""));
    if (!config_field_fits(line.command))
      line.command = "exec " + launcher + " -launch " + shell_quote(entry.id);

    std::string stem = entry.id;
    if (stem.ends_with(".desktop")) stem.resize(stem.size() - 8);
    if (entry.icon.empty()) {
      report(run, entry.id + ": no icon named");
    } else if (auto picture = run.lookup->find(entry.icon)) {
      plan.jobs.push_back({*picture, stem + std::string(ICON_FILE_SUFFIX)});
      plan.job_lines.push_back(plan.lines.size());
    } else {
      report(run, entry.id + ": icon \"" + entry.icon + "\" not found");
    }
    plan.lines.push_back(std::move(line));
  }
  plan.unused_exclusions = exclusion.unused();
  return plan;
}

// The applications' icons baked (or found as the last run left them) into DIR/apps.
void bake(BakeRun& run, DesktopPlan& plan, IconRefresh& refresh) {
  const std::vector<IconOutcome> outcomes =
      refresh.bake(plan.jobs, run.options.threads, [&](const IconJob& job) {
        return bake_one(run.options, run.colormap, run.icon_context, job.picture,
                        run.apps_dir + "/" + job.name);
      });
  for (std::size_t k = 0; k < plan.jobs.size(); ++k) {
    Line& line = plan.lines[plan.job_lines[k]];
    if (outcomes[k].state == IconState::failed) {
      report(run, line.id + ": " + outcomes[k].failure);
      continue;
    }
    line.icon = "apps/" + plan.jobs[k].name;
    ++(outcomes[k].state == IconState::baked ? run.counts.baked : run.counts.unchanged);
  }
  for (const std::string& item : plan.unused_exclusions) {
    report(run, "-exclude: " + item + " is neither a category nor an ID of an entry");
  }
}

// Every icon named loads, so runicons never needs a fallback: a line without an icon of its
// own, or one whose icon does not load, shows the theme's generic application icon, else the
// bundled tool icon. The generic icon lives in DIR itself, where no application's icon can
// take its name, with a manifest of its own there. Gives the icon those lines show.
std::string check(BakeRun& run, DesktopPlan& plan, IconRefresh& generic_refresh) {
  const std::string& icon_dir = run.options.icon_dir;
  // Loaded on the run's threads (colour icons take a while to unpack), reported in order.
  std::vector<char> loads(plan.lines.size(), 1);
  bake_pool_run(plan.lines.size(), run.options.threads, [&](std::size_t k) {
    const Line& line = plan.lines[k];
    loads[k] = line.icon.empty() || deskbake_icon_loads(icon_dir + "/" + line.icon);
  });
  for (std::size_t k = 0; k < plan.lines.size(); ++k) {
    Line& line = plan.lines[k];
    if (loads[k] == 0) {
      report(run, line.id + ": " + icon_dir + "/" + line.icon + " does not load as an icon");
      line.icon.clear();
    }
  }
  std::vector<IconJob> generic_jobs;
  if (std::any_of(plan.lines.begin(), plan.lines.end(),
                  [](const Line& l) { return l.icon.empty(); })) {
    if (auto picture = run.lookup->find(GENERIC_ICON)) {
      generic_jobs.push_back({*picture, std::string(GENERIC_ICON) + std::string(ICON_FILE_SUFFIX)});
    }
  }
  std::string generic = DESKBAKE_TOOL_ICON;
  for (const IconOutcome& outcome : generic_refresh.bake(generic_jobs, 1, [&](const IconJob& job) {
         return bake_one(run.options, run.colormap, run.icon_context, job.picture,
                         icon_dir + "/" + job.name);
       })) {
    const std::string& name = generic_jobs.front().name;
    if (outcome.state == IconState::failed) {
      report(run, std::string(GENERIC_ICON) + ": " + outcome.failure);
    } else if (deskbake_icon_loads(icon_dir + "/" + name)) {
      generic = name;
    }
  }
  for (Line& line : plan.lines) {
    if (line.icon.empty()) line.icon = generic;
  }
  return generic;
}

// The lines in order and within what one argument carries, written; then what the old
// configuration named and the new one does not is removed (it stays while the old one is in
// use), and the summary printed. The exit status.
int write(BakeRun& run, DesktopPlan& plan, IconRefresh& refresh, IconRefresh& generic_refresh,
          const std::string& generic) {
  std::vector<Line>& lines = plan.lines;
  order_desktop_lines(lines);
  std::size_t fitting = 0;
  const std::string text = desktop_config_text(lines, DESKTOP_CONFIG_MAX_BYTES, fitting);
  if (fitting < lines.size()) {
    std::fprintf(run.context.err,
                 "deskbake: the configuration is larger than the %zu bytes one argument can "
                 "carry: written with the first %zu of %zu applications; leave some out with "
                 "-exclude\n",
                 DESKTOP_CONFIG_MAX_BYTES + 1, fitting, lines.size());
  }
  const std::string write_failure = write_config(text, run.options, run.context);
  if (!write_failure.empty()) report(run, write_failure);
  int generic_removed = 0;
  std::string failure = refresh.finish(write_failure.empty(), run.counts.removed);
  const std::string generic_failure =
      generic_refresh.finish(write_failure.empty(), generic_removed);
  if (failure.empty()) failure = generic_failure;
  if (!failure.empty()) report(run, failure);
  if (!write_failure.empty() || !failure.empty()) return 1;
  run.counts.applications = fitting;
  run.counts.without_icon = static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(fitting),
                    [&](const Line& l) { return l.icon == generic; }));
  print_summary(run.counts, run.context.err);
  return 0;
}

int run(std::span<const char* const> args, const DeskbakeContext& context) {
  DeskbakeOptions options;
  const int status = tool_options_finish(parse_deskbake_options(args, options), "deskbake",
                                         DESKBAKE_USAGE, context.out, context.err);
  if (status >= 0) return status;
  if (!options.launch_id.empty()) return launch(options.launch_id, context);
  if (!options.output.empty() && !output_usable(options.output, options.icon_dir, context))
    return 1;

  BakeRun state(options, context);
  if (!set_up(state)) return 1;
  const std::optional<EntryScan> entries = scan(state);
  if (!entries) return 1;
  DesktopPlan plan = choose(state, *entries);
  const std::string settings = bake_settings_text(options, state.colormap);
  IconRefresh refresh(state.apps_dir, settings);
  bake(state, plan, refresh);
  IconRefresh generic_refresh(options.icon_dir, settings);
  const std::string generic = check(state, plan, generic_refresh);
  return write(state, plan, refresh, generic_refresh, generic);
}

}  // namespace

// Running out of memory becomes a message and status 1; an exception of another type passes on to
// the caller.
int deskbake_run(std::span<const char* const> args, const DeskbakeContext& context) {
  try {
    return run(args, context);
  } catch (const std::bad_alloc&) {
    std::fputs("deskbake: out of memory!\n", context.err);
    return 1;
  }
}
