// deskbake as a user runs it, on a private XDG tree: desktop entries for every rule of the entry
// lookup, icons in a theme with Inherits, in hicolor at several sizes, as SVG and in pixmaps/.
#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool, Status) that clash with its templates.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/iconfrom/picture_files.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Used to start the program and to build the expected "-launch" commands, so the tests also
// require that deskbake writes its own path into the configuration exactly as build_path() gives
// it.
std::string deskbake() { return build_path("tools/deskbake/deskbake"); }

// The icon of lines without one of their own when the theme has the generic application icon.
constexpr const char* GENERIC = "application-x-executable.info";

// A configuration text from its lines' fields.
std::string config_text(const std::vector<std::array<std::string, 3>>& lines) {
  // One line per application in the form "(label) (icon) (command)", each ended by a newline. For
  // example, {"Bare", GENERIC, "exec /usr/bin/true"} becomes "(Bare)
  // (application-x-executable.info) (exec /usr/bin/true)". Nothing is escaped here, so callers
  // pass fields that are already in their final form.
  std::string text;
  for (const auto& [label, icon, command] : lines) {
    text += "(" + label + ") (" + icon + ") (" + command + ")\n";
  }
  return text;
}

// What one baked icon must look like: a flat colour of the map at a size.
struct IconWant {
  // The icon's file name in apps/ without ".info". flat() uses it only to name the icon in a
  // failure message, so a caller with an icon elsewhere can put a plain word here.
  std::string stem;
  Rgba colour;
  int width, height;
};

// googletest makes a new fixture object for each test, so every test starts from its own temporary
// directory and an unbaked icon directory, and may freely change, remove or lock parts of the
// tree.
class Deskbake : public testing::Test {
 protected:
  // The paths come before build_tree(), because two entries put out_ into their Exec lines; with
  // out_ still empty their commands would have no file to append to. The icon directory is only
  // named here, not created.
  void SetUp() override {
    map_path_ = dir_.write("test.map", ppm_text(map_));
    out_ = dir_.file("ran");
    icons_ = dir_.file("icons");
    build_tree();
  }

  std::string root(const std::string& name) const { return dir_.file(name); }

  // Missing parent folders are created and an existing file is overwritten. The stream is a
  // temporary, so it is flushed and closed at the end of the statement and the text is on disk
  // before a test starts a program.
  void put(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // The base is one of the data directories, "user" or "sys1". The relative path may have folders,
  // which become part of the entry's ID: "sub/tool.desktop" has the ID "sub-tool.desktop". The
  // group header is added here, so keys holds only the lines below it.
  void entry(const std::string& base, const std::string& relative, const std::string& keys) {
    put(root(base) + "/applications/" + relative, "[Desktop Entry]\n" + keys);
  }

  // A flat picture of one map colour, in the format ImageMagick names.
  void picture(const std::string& path, Rgba colour, int width, int height,
               const std::string& format = "png24") {
    fs::create_directories(fs::path(path).parent_path());
    RgbaImage image{width, height,
                    std::vector<Rgba>(static_cast<std::size_t>(width * height), colour)};
    // The picture is written under a fixed name first and then moved into place. This lets the
    // path have any name or extension, and because a rename replaces an existing file, a test can
    // call picture() again on the same path to change an icon's picture.
    const std::string made = write_picture(dir_, "made", image, format);
    fs::rename(made, path);
  }

  void build_tree() {
    // Pictures that compete for one icon name get different colours, so the colour of a baked icon
    // tells which file the lookup chose. The SVG is the exception to naming a colour here: it is
    // filled with #ffffff, which the tests expect as map_[2].
    const Rgba red = map_[3], green = map_[4], blue = map_[5], yellow = map_[6], cyan = map_[7],
               magenta = map_[8], black = map_[1], dark = map_[9], brown = map_[10],
               teal = map_[11];
    // The user's entries win over the system's of the same ID, a hidden one too.
    entry("user", "shadow.desktop", "Type=Application\nName=Shadow User\nExec=true\nIcon=themed\n");
    entry("user", "gone.desktop", "Type=Application\nName=Gone\nExec=true\nHidden=true\n");
    entry("sys1", "shadow.desktop", "Type=Application\nName=Shadow System\nExec=false\n");
    entry("sys1", "gone.desktop", "Type=Application\nName=Gone System\nExec=true\n");
    // Three rules in one entry: the subfolder gives the ID sub-tool.desktop, Name[de] is chosen
    // because environment() sets a German LANG, and %U vanishes from the command since no files
    // are passed. The command appends to out_, so a test can see that it ran.
    entry("sys1", "sub/tool.desktop",
          "Type=Application\nName=Zeta Tool\nName[de]=Zeta Werkzeug\nExec=sh -c \"echo zeta >> " +
              out_ + "\" %U\nIcon=themed\n");
    entry("sys1", "nodisplay.desktop", "Type=Application\nName=ND\nExec=true\nNoDisplay=true\n");
    entry("sys1", "tryexec.desktop",
          "Type=Application\nName=TE\nExec=true\nTryExec=/nonexistent/prog\n");
    // A TryExec without a slash is looked up in PATH, so "sh" is found and the entry stays, unlike
    // the one above with an absolute path that does not exist.
    entry("sys1", "tryexec-ok.desktop",
          "Type=Application\nName=Try OK\nExec=true\nTryExec=sh\nIcon=inherited\n");
    entry("sys1", "onlyshow.desktop", "Type=Application\nName=OS\nExec=true\nOnlyShowIn=Other;\n");
    entry("sys1", "onlyshow-ok.desktop",
          "Type=Application\nName=Only Here\nExec=true\nOnlyShowIn=Other;TestDesk;\nIcon=multi\n");
    entry("sys1", "notshow.desktop", "Type=Application\nName=NS\nExec=true\nNotShowIn=TestDesk;\n");
    entry("sys1", "link.desktop", "Type=Link\nName=Link\nURL=http://example.org/\n");
    // In Exec, %% stands for one percent sign and %f for a file that is not given here, so the
    // expected command is printf with the single argument "100%".
    entry("sys1", "percent.desktop",
          "Type=Application\nName=Percent\nExec=printf 100%% %f\nIcon=vector\n");
    // The backslash is escaped twice: the C++ literal puts two backslashes in the file, the
    // desktop entry format reads them as one, and the shell then gets "echo paren\)" and prints
    // "paren)". The parenthesis could not stand in a configuration field, so this entry's command
    // goes through -launch.
    entry("sys1", "paren.desktop",
          "Type=Application\nName=Paren (x)\nExec=sh -c \"echo paren\\\\) >> " + out_ +
              "\"\nIcon=big\n");
    // The file holds a backslash and an n, which the entry format turns into a real newline inside
    // the argument. A configuration line cannot hold that, so this is the second entry that must
    // be started with -launch.
    entry("sys1", "newline.desktop",
          "Type=Application\nName=Newline\nExec=sh -c \"echo one\\ntwo\"\nIcon=themed\n");
    entry("sys1", "terminal.desktop",
          "Type=Application\nName=Terminal App\nExec=sleep 5\nTerminal=true\nIcon=pixonly\n");
    entry("sys1", "noicon.desktop",
          "Type=Application\nName=No Icon\nExec=true\nIcon=does-not-exist\n");
    entry("sys1", "bare.desktop", "Type=Application\nName=Bare\nExec=true\n");
    entry("sys1", "lower.desktop", "Type=Application\nName=beta lower\nExec=true\n");
    // Each argument is quoted by itself. The last one stands in the file as "c\\"d"; undoing the
    // entry format's escapes gives "c\"d", and undoing the Exec quoting gives c"d, which the
    // expected command writes as 'c"d'. The icon is an absolute path and skips the theme lookup.
    entry("sys1", "absolute.desktop",
          "Type=Application\nName=Absolute\nExec=\"/bin/echo\" \"a b\" \"c\\\\\"d\"\nIcon=" +
              root("pics/abs.png") + "\n");
    // An icon name with an image extension has to be found as if it were plain "multi".
    entry("sys1", "withext.desktop",
          "Type=Application\nName=Extension\nExec=true\nIcon=multi.png\n");

    // Child and its parent theme are in different data directories, so an icon inherited from
    // Parent is found only if the lookup goes through all of XDG_DATA_DIRS for each theme.
    put(root("sys1/icons/Child/index.theme"),
        "[Icon Theme]\nName=Child\nInherits=Parent\nDirectories=64x64/apps\n\n"
        "[64x64/apps]\nSize=64\nType=Fixed\n");
    picture(root("sys1/icons/Child/64x64/apps/themed.png"), red, 64, 64);
    put(root("sys2/icons/Parent/index.theme"),
        "[Icon Theme]\nName=Parent\nDirectories=32x32/apps\n\n[32x32/apps]\nSize=32\nType=Fixed\n");
    picture(root("sys2/icons/Parent/32x32/apps/inherited.png"), green, 32, 32);
    // The generic application icon, for the entries without one of their own (with -theme Child).
    picture(root("sys2/icons/Parent/32x32/apps/application-x-executable.png"), map_[12], 32, 32);
    // The order of Directories matters. At size 16 both 16x16/apps and scalable/apps match
    // exactly, and the earlier one wins; listing the scalable folder first would change what
    // SizeChoosesThePictureAndItsScale expects.
    put(root("sys2/icons/hicolor/index.theme"),
        "[Icon Theme]\nName=Hicolor\nDirectories=16x16/apps,48x48/apps,128x128/apps,scalable/apps\n"
        "\n[16x16/apps]\nSize=16\nType=Threshold\n\n[48x48/apps]\nSize=48\nType=Threshold\n"
        "\n[128x128/apps]\nSize=128\nType=Threshold\n"
        "\n[scalable/apps]\nSize=16\nMinSize=1\nMaxSize=512\nType=Scalable\n");
    // Rivals of the icons in Child and Parent. With -theme Child these two must lose although they
    // are valid icons, as hicolor is searched after the theme and the themes it inherits; without
    // -theme they are the ones found.
    picture(root("sys2/icons/hicolor/48x48/apps/themed.png"), blue, 48, 48);
    picture(root("sys2/icons/hicolor/48x48/apps/inherited.png"), yellow, 48, 48);
    // At the default box of 64 no bitmap folder fits, and 48 is nearer than 128, so the cyan
    // picture is expected. The other two sizes are there to be passed over, or chosen with another
    // -size.
    picture(root("sys2/icons/hicolor/16x16/apps/multi.png"), black, 16, 16);
    picture(root("sys2/icons/hicolor/48x48/apps/multi.png"), cyan, 48, 48);
    picture(root("sys2/icons/hicolor/128x128/apps/multi.png"), magenta, 128, 128);
    // The bitmap is black and the SVG below is white. At 64 the SVG matches exactly, since its
    // folder covers 1 to 512, and it must win over a bitmap that is 48 pixels too small.
    picture(root("sys2/icons/hicolor/16x16/apps/vector.png"), black, 16, 16);
    put(root("sys2/icons/hicolor/scalable/apps/vector.svg"),
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
        "<rect width=\"16\" height=\"16\" fill=\"#ffffff\"/></svg>\n");
    picture(root("sys2/icons/hicolor/128x128/apps/big.png"), brown, 128, 128);
    // Found in no theme, so the lookup has to end in the pixmaps/ folder of a data directory, and
    // with an XPM instead of a PNG.
    picture(root("sys2/pixmaps/pixonly.xpm"), teal, 20, 20, "xpm");
    picture(root("pics/abs.png"), dark, 10, 10);
  }

  // Replaces the settings of the machine that would change the result: the data and configuration
  // directories, the current desktop, the language and the PATH. Config, etc1, etc2 and home are
  // not created by build_tree(), so no icon theme is configured until a test writes one there.
  ProgramOptions environment() const {
    ProgramOptions o;
    o.env = {{"HOME", root("home")},
             {"XDG_DATA_HOME", root("user")},
             {"XDG_DATA_DIRS", root("sys1") + ":" + root("sys2")},
             {"XDG_CONFIG_HOME", root("config")},
             {"XDG_CONFIG_DIRS", root("etc1") + ":" + root("etc2")},
             {"XDG_CURRENT_DESKTOP", "TestDesk"},
             {"LANG", "de_DE.UTF-8"},
             {"PATH", "/usr/bin:/bin"}};
    // LC_ALL, LC_MESSAGES and LANGUAGE take precedence over LANG when messages are chosen, so one
    // of them set on the machine could make "Zeta Werkzeug" come out as "Zeta Tool". The GSettings
    // variables could likewise lead to the machine's own schemas or backend.
    o.unset_env = {"LC_ALL", "LC_MESSAGES", "LANGUAGE", "GSETTINGS_SCHEMA_DIR",
                   "GSETTINGS_BACKEND"};
    return o;
  }

  ProgramResult run(std::vector<std::string> args) { return run_in(environment(), args); }

  // For tests that change the environment first; run() is the same with the standard one. The
  // arguments are taken by value because the program's path is inserted in front of them.
  ProgramResult run_in(const ProgramOptions& o, std::vector<std::string> args) const {
    args.insert(args.begin(), deskbake());
    return run_program(args, o);
  }

  // A program as the test's PATH finds it.
  static std::string program(const std::string& name) {
    // The same order as the PATH in environment(), so on a system with the program in both
    // directories the expected command names the one that deskbake finds first.
    for (const char* dir : {"/usr/bin/", "/bin/"})
      if (access((dir + name).c_str(), X_OK) == 0) return dir + name;
    return name;
  }

  // The terminal expected for Terminal=true entries: x-terminal-emulator where /usr/bin has it,
  // else xterm.
  static std::string terminal() {
    return program(fs::exists("/usr/bin/x-terminal-emulator") ? "x-terminal-emulator" : "xterm");
  }

  // The whole standard output for -theme Child, one line for each of the 13 entries that are
  // shown. The lines are sorted by label without regard to case, so "beta lower" stands between
  // "Bare" and "Extension". A new shown entry in build_tree() needs a line here and changes the
  // counts that several tests compare.
  std::string expected_config() const {
    // The prefix for commands that cannot be written as a configuration field, because they
    // contain a parenthesis or a newline. The entry's ID follows, and deskbake starts the entry
    // itself.
    const std::string launch = "exec " + deskbake() + " -launch ";
    const std::string exec_true = "exec " + program("true");
    return config_text({
        {"Absolute", "apps/absolute.info", "exec /bin/echo 'a b' 'c\"d'"},
        {"Bare", GENERIC, exec_true},
        {"beta lower", GENERIC, exec_true},
        {"Extension", "apps/withext.info", exec_true},
        {"Newline", "apps/newline.info", launch + "newline.desktop"},
        {"No Icon", GENERIC, exec_true},
        {"Only Here", "apps/onlyshow-ok.info", exec_true},
        {"Paren [x]", "apps/paren.info", launch + "paren.desktop"},
        {"Percent", "apps/percent.info", "exec " + program("printf") + " 100%"},
        {"Shadow User", "apps/shadow.info", exec_true},
        {"Terminal App", "apps/terminal.info",
         "exec " + terminal() + " -e " + program("sleep") + " 5"},
        {"Try OK", "apps/tryexec-ok.info", exec_true},
        {"Zeta Werkzeug", "apps/sub-tool.info",
         "exec " + program("sh") + " -c 'echo zeta >> " + out_ + "'"},
    });
  }

  // What -theme Child gives at the default size, for the 10 shown entries whose icon is found. The
  // three entries on the generic icon are left out, as they have no file of their own in apps/.
  std::vector<IconWant> expected_icons() const {
    // Every icon fills the box, the smaller pictures (32, 48, 20 and 10 pixels) scaled up.
    return {{"shadow", map_[3], 64, 64},      {"sub-tool", map_[3], 64, 64},
            {"newline", map_[3], 64, 64},     {"tryexec-ok", map_[4], 64, 64},
            {"onlyshow-ok", map_[7], 64, 64}, {"withext", map_[7], 64, 64},
            {"percent", map_[2], 64, 64},     {"paren", map_[10], 64, 64},
            {"terminal", map_[11], 64, 64},   {"absolute", map_[9], 64, 64}};
  }

  // Holds everything a test writes: the tree, the map, the icons and the commands' output.
  TempDir dir_;
  std::vector<Rgba> map_ = picture_test_map();
  // map_path_ is the colour map file passed to -map, out_ the file that the commands of
  // sub/tool.desktop and paren.desktop append to, and icons_ the directory given to -icondir.
  std::string map_path_, out_, icons_;
};

// Compares every pixel exactly, which works because the pictures are painted in colours of the map
// and so need no approximation. The first difference ends the check and is reported with its
// colour; a picture that did not load fails too, before it is dereferenced.
testing::AssertionResult flat(const std::optional<RgbaImage>& image, const IconWant& want) {
  if (!image) return testing::AssertionFailure() << want.stem << ": no image";
  if (image->width != want.width || image->height != want.height)
    return testing::AssertionFailure() << want.stem << ": " << image->width << "x" << image->height;
  for (const Rgba& p : image->pixels)
    if (!(p == want.colour))
      return testing::AssertionFailure()
             << want.stem << ": pixel " << int{p.r} << "," << int{p.g} << "," << int{p.b};
  return testing::AssertionSuccess();
}

// The complete run with a theme: configuration, messages, icons and default icons. Standard error
// is compared whole, so its order is fixed as well: the skipped entries by ID, then the entries
// without an icon by ID, then the counts. 13 shown and 6 skipped make up the 19 IDs of
// build_tree().
TEST_F(Deskbake, WritesTheDesktopOfTheInstalledApplications) {
  ProgramResult r = run({"-icondir", icons_, "-map", map_path_, "-theme", "Child"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, expected_config());
  EXPECT_EQ(r.err,
            "deskbake: gone.desktop: skipped: Hidden=true\n"
            "deskbake: link.desktop: skipped: Type=Link, not Application\n"
            "deskbake: nodisplay.desktop: skipped: NoDisplay=true\n"
            "deskbake: notshow.desktop: skipped: NotShowIn lists the current desktop\n"
            "deskbake: onlyshow.desktop: skipped: OnlyShowIn does not list the current desktop\n"
            "deskbake: tryexec.desktop: skipped: TryExec /nonexistent/prog not found\n"
            "deskbake: bare.desktop: no icon named\n"
            "deskbake: lower.desktop: no icon named\n"
            "deskbake: noicon.desktop: icon \"does-not-exist\" not found\n"
            "13 applications, 10 icons baked, 3 without an icon, 6 skipped\n");
  for (const IconWant& want : expected_icons()) {
    const std::string icon = icons_ + "/apps/" + want.stem + ".info";
    EXPECT_TRUE(flat(icon_image(icon, 1, map_path_), want));
    // The selected look is there too, at the same size.
    std::optional<RgbaImage> selected = icon_image(icon, 2, map_path_);
    // An assertion and not an expectation, as the next lines dereference the image.
    ASSERT_TRUE(selected) << want.stem;
    EXPECT_EQ(selected->width, want.width);
    EXPECT_EQ(selected->height, want.height);
  }
  std::vector<std::string> files;
  for (const auto& f : fs::directory_iterator(icons_ + "/apps")) {
    files.push_back(f.path().filename().string());
  }
  // One file more than the icons: the manifest, which is checked on the next line. Any other
  // number means that a temporary file or an icon nobody asked for is in the folder.
  EXPECT_EQ(files.size(), expected_icons().size() + 1) << "stray files in apps/";
  EXPECT_TRUE(fs::exists(icons_ + "/apps/deskbake.manifest"));
  // The generic icon baked from the theme's picture, and every default icon runicons may fall
  // back to, copied in.
  EXPECT_TRUE(
      flat(icon_image(icons_ + "/" + GENERIC, 1, map_path_), {"generic", map_[12], 64, 64}));
  for (const char* type :
       {"disk", "drawer", "tool", "project", "garbage", "device", "kick", "appicon"}) {
    const std::string icon = icons_ + "/def_" + type + ".info";
    EXPECT_TRUE(icon_image(icon, 1, map_path_)) << icon;
  }
}

TEST_F(Deskbake, SizeChoosesThePictureAndItsScale) {
  struct Case {
    const char* size;
    IconWant multi, vector, themed;
  };
  // 16: hicolor's 16x16 bitmaps match exactly (listed before the scalable folder). 40: only the
  // SVG matches, drawn at 40; the closest bitmap (48) is scaled down to 40. Without -theme the
  // themed icon is hicolor's own.
  const std::vector<Case> cases = {
      {"16",
       {"onlyshow-ok", map_[1], 16, 16},
       {"percent", map_[1], 16, 16},
       {"shadow", map_[5], 16, 16}},
      {"40",
       {"onlyshow-ok", map_[7], 40, 40},
       {"percent", map_[2], 40, 40},
       {"shadow", map_[5], 40, 40}},
  };
  // Both sizes are baked into the same directory, so the second round also replaces the icons of
  // the first. The -fs option must not disturb a flat picture: where the colour is exactly in the
  // map there is no error to spread.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ProgramResult r = run({"-icondir", icons_, "-map", map_path_, "-size", c.size, "-fs"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    for (const IconWant& want : {c.multi, c.vector, c.themed}) {
      EXPECT_TRUE(flat(icon_image(icons_ + "/apps/" + want.stem + ".info", 1, map_path_), want));
    }
  }
}

// paren.desktop is the entry to start here because its command cannot stand in the configuration
// and depends on the escapes being undone correctly. Both spellings of the ID have to start it,
// and an ID that does not exist is named in the error just as it was given.
TEST_F(Deskbake, LaunchStartsTheEntryThroughGio) {
  // The ID with or without its ".desktop".
  for (const char* id : {"paren.desktop", "paren"}) {
    SCOPED_TRACE(id);
    // Without this the output of the first round would still be there and the second would pass
    // without starting anything.
    fs::remove(out_);
    ProgramResult r = run({"-launch", id});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The started command may still be running when deskbake has ended, so the output is polled
    // for up to 20 seconds. The loop waits for content and not for the file, since the shell
    // creates the file empty before echo writes to it.
    while (read_file(out_).empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(read_file(out_), "paren)\n");
  }
  for (const char* id : {"nosuch.desktop", "nosuch"}) {
    ProgramResult missing = run({"-launch", id});
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_EQ(missing.err, "deskbake: " + std::string(id) + ": no such application\n");
  }
}

// A user's override that holds only Hidden=true deletes the system's entry of its ID.
TEST_F(Deskbake, AnOverrideOfOnlyHiddenHidesTheEntry) {
  entry("sys1", "override.desktop", "Type=Application\nName=Overridden\nExec=true\n");
  // There is no Type or Name in this entry, so Hidden has to be honoured before the entry is
  // judged incomplete. Otherwise the message would give another reason, or the system's entry
  // would show through.
  entry("user", "override.desktop", "Hidden=true\n");
  ProgramResult r = run({"-icondir", icons_, "-map", map_path_});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.err.find("deskbake: override.desktop: skipped: Hidden=true\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("(Overridden)"), std::string::npos) << r.out;
}

// -desktop names the desktops that OnlyShowIn and NotShowIn are matched against, in place of
// $XDG_CURRENT_DESKTOP; without either no desktop is current and OnlyShowIn entries are hidden.
TEST_F(Deskbake, DesktopNamesTheCurrentDesktops) {
  struct Case {
    const char* variable;  // nullptr: unset
    std::vector<std::string> option;
    bool only_other, only_here, not_here;  // onlyshow, onlyshow-ok, notshow shown
  };
  // The entries list Other (onlyshow), Other and TestDesk (onlyshow-ok), and TestDesk (notshow).
  // With -desktop Other over a variable of TestDesk all three are shown, which proves that the
  // option replaces the variable instead of adding to it. An empty option means no desktop at all,
  // and in ":orvex::Other" the empty names are passed over and the second name still counts.
  const Case cases[] = {
      {nullptr, {}, false, false, true},
      {nullptr, {"-desktop", "TestDesk"}, false, true, false},
      {"TestDesk", {}, false, true, false},
      {"TestDesk", {"-desktop", "Other"}, true, true, true},
      {"TestDesk", {"-desktop", ""}, false, false, true},
      {nullptr, {"-desktop", ":orvex::Other"}, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable ? c.variable : "unset") + " " +
                 (c.option.empty() ? "-" : c.option[1]));
    ProgramOptions o = environment();
    // environment() sets the variable, so it is taken out first. For the unset cases it is also
    // added to unset_env, or the value from the session that runs the tests could reach the
    // program.
    o.env.erase("XDG_CURRENT_DESKTOP");
    if (c.variable) {
      o.env["XDG_CURRENT_DESKTOP"] = c.variable;
    } else {
      o.unset_env.push_back("XDG_CURRENT_DESKTOP");
    }
    std::vector<std::string> args = {"-icondir", icons_, "-map", map_path_};
    args.insert(args.end(), c.option.begin(), c.option.end());
    ProgramResult r = run_in(o, args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // The parentheses belong to the search text, so a label is found only as a whole field, not as
    // part of a longer name.
    EXPECT_EQ(r.out.find("(OS)") != std::string::npos, c.only_other);
    EXPECT_EQ(r.out.find("(Only Here)") != std::string::npos, c.only_here);
    EXPECT_EQ(r.out.find("(NS)") != std::string::npos, c.not_here);
  }
}

TEST_F(Deskbake, FailuresEndWithStatusOne) {
  const std::string usage =
      "usage:  deskbake -icondir DIR [-map mapfile] [-size N] [-fs] [-theme NAME] [-threads N]\n"
      "                 [-o FILE] [-exclude CATEGORY|ID,...] [-planar] [-colours N]\n"
      "                 [-desktop NAME[:NAME...]]\n"
      "        deskbake -launch desktop-file-id\n"
      "        deskbake --help | --version\n";
  // Each call is refused with its reason followed by the usage text, and with nothing on standard
  // output, which a caller could otherwise take for a configuration. The numbers lie just outside
  // their ranges: 0 below 1, 65 above 64, 1 below 2, 257 above 256. "-c" shows that a shortened
  // option is accepted and reported by its full name, and ",," that a list of empty items counts
  // as empty.
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{}, "-icondir is needed"},
      {{"-map", map_path_}, "-icondir is needed"},
      {{"-icondir"}, "-icondir needs a value"},
      {{"-icondir", ""}, "-icondir: the directory name is empty"},
      {{"-icondir", icons_, "-theme", ""}, "-theme: the theme name is empty"},
      {{"-icondir", icons_, "-size", "0"}, "-size: 0 is not between 1 and 2000"},
      {{"-icondir", icons_, "-threads", "65"}, "-threads: 65 is not between 1 and 64"},
      {{"-icondir", icons_, "-colours", "1"}, "-colours: 1 is not between 2 and 256"},
      {{"-icondir", icons_, "-c", "257"}, "-colours: 257 is not between 2 and 256"},
      {{"-icondir", icons_, "-bogus", "x"}, "unknown option -bogus"},
      {{"-icondir", icons_, "extra"}, "unexpected extra"},
      {{"-launch", "a", "-fs"}, "-launch takes no other options"},
      {{"-icondir", icons_, "-o", ""}, "-o: the file name is empty"},
      {{"-icondir", icons_, "-exclude", ",,"}, "-exclude: the list is empty"},
  };
  for (const auto& [args, why] : refused) {
    ProgramResult r = run(args);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "deskbake: " + why + "\n" + usage);
    EXPECT_EQ(r.out, "");
  }
  // From here on the arguments are valid but the work fails. The message is then the file and the
  // system's reason, without the usage text.
  const std::string missing = dir_.file("missing.map");
  ProgramResult no_map = run({"-icondir", icons_, "-map", missing});
  EXPECT_EQ(no_map.exit_status, 1);
  EXPECT_EQ(no_map.err, "deskbake: " + missing + ": No such file or directory\n");
  // A regular file given as the icon directory: apps/ cannot be created below it, so the message
  // names that path.
  const std::string file = dir_.write("plain-file", "x");
  ProgramResult no_dir = run({"-icondir", file, "-map", map_path_});
  EXPECT_EQ(no_dir.exit_status, 1);
  EXPECT_EQ(no_dir.err, "deskbake: " + file + "/apps: Not a directory\n");
  // Every write to /dev/full fails with "No space left on device". A shell is needed for the
  // redirection, and its exec makes the exit status deskbake's own. The message is searched for
  // and not compared whole, because the run has already reported on the entries by then.
  ProgramResult full = run_program(
      {"/bin/sh", "-c",
       "exec '" + deskbake() + "' -icondir '" + icons_ + "' -map '" + map_path_ + "' >/dev/full"},
      environment());
  EXPECT_EQ(full.exit_status, 1);
  EXPECT_NE(full.err.find("deskbake: standard output: No space left on device\n"),
            std::string::npos)
      << full.err;
}

// The configuration's lines as label -> command.
std::map<std::string, std::string> commands_by_label(const std::string& config) {
  std::map<std::string, std::string> commands;
  // No field may contain a closing parenthesis, which is how the fields are told apart; deskbake
  // keeps to this by writing brackets in labels and using -launch for such commands. Lines of
  // another form are passed over, and of two lines with the same label the later one wins, so
  // tests about shared names look for distinct labels.
  const std::regex line(R"re(^\(([^)]*)\) \([^)]*\) \(([^)]*)\)$)re");
  std::istringstream in(config);
  std::string text;
  while (std::getline(in, text)) {
    std::smatch m;
    if (std::regex_match(text, m, line)) commands[m[1]] = m[2];
  }
  return commands;
}

// Program words that the shell would read as a builtin, a keyword, an assignment or an option.
// Where a file of that name is in the path, the command runs that file; elsewhere the entry is
// skipped. Either way the text after the program word never runs as shell code.
TEST_F(Deskbake, ProgramWordsRunOnlyTheProgramTheEntryNames) {
  const std::string mark = dir_.file("mark"), ran = dir_.file("ran-programs");
  const std::string bin = dir_.file("bin");
  // Scripts named like a builtin, an assignment and a keyword. Each logs its own name and
  // arguments, so the log shows that the file ran and that the rest of the command reached it as
  // plain arguments.
  for (const std::string name : {"eval", "FOO=bar", "if"}) {
    put(bin + "/" + name, "#!/bin/sh\necho \"" + name + " $*\" >> '" + ran + "'\n");
    fs::permissions(bin + "/" + name, fs::perms::owner_all);
  }
  struct Case {
    const char* name;
    std::string exec;
    const char* skipped;  // the reason, or none when the file in bin/ runs
  };
  const std::string touch = "touch " + mark;
  // Each Exec would create the mark file if a shell interpreted it. The first three have a script
  // of that name in bin/ and must run it; the others must be skipped with the given reason.
  // "bin/eval" is skipped too, although a file with that ending exists: a program word with a
  // slash is not searched for in the path.
  const std::vector<Case> cases = {
      {"eval", "eval \"" + touch + "\"", nullptr},
      {"assign", "FOO=bar sh -c \"" + touch + "\"", nullptr},
      {"keyword", "if true; then " + touch + "; fi", nullptr},
      {"trap", "trap \"" + touch + "\" EXIT", "program \"trap\" not found"},
      {"dot", ". " + dir_.write("script", touch + "\n"), "program \".\" not found"},
      {"option", "-c \"" + touch + "\"", "program \"-c\" not found"},
      {"relative", "bin/eval \"" + touch + "\"", "program \"bin/eval\" not found"},
      {"command", "command " + touch, "program \"command\" not found"},
  };
  for (const Case& c : cases) {
    entry("user", std::string(c.name) + ".desktop",
          "Type=Application\nName=" + std::string(c.name) + "\nExec=" + c.exec + "\n");
  }
  ProgramOptions o = environment();
  // The scripts' directory comes first in the path, for deskbake's lookup as well as for the shell
  // that runs the commands below.
  o.env["PATH"] = bin + ":/usr/bin:/bin";
  ProgramResult r = run_program({deskbake(), "-icondir", icons_, "-map", map_path_}, o);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const auto commands = commands_by_label(r.out);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.skipped) {
      EXPECT_EQ(commands.count(c.name), 0u);
      EXPECT_NE(
          r.err.find("deskbake: " + std::string(c.name) + ".desktop: skipped: " + c.skipped + "\n"),
          std::string::npos)
          << r.err;
      continue;
    }
    ASSERT_EQ(commands.count(c.name), 1u) << r.out;
    // Runs the command as the desktop would, through sh -c, so that quoting mistakes show up here.
    ProgramResult shell = run_program({"/bin/sh", "-c", commands.at(c.name)}, o);
    EXPECT_EQ(shell.exit_status, 0) << shell.err;
  }
  EXPECT_FALSE(fs::exists(mark));
  // The commands ran one after the other in the order of the cases, so the log is compared as a
  // whole. In the second line "FOO=bar" is the name of the script and not a variable setting, and
  // the "true;" of the third line has kept its semicolon.
  EXPECT_EQ(read_file(ran),
            "eval " + touch + "\nFOO=bar sh -c " + touch + "\nif true; then " + touch + "; fi\n");
}

// A link planted where the icon is written, or at a predictable temporary name, leads nowhere.
TEST_F(Deskbake, IconsAreWrittenThroughNoPlantedLink) {
  const std::string victim = dir_.write("victim", "precious\n");
  fs::create_directories(icons_ + "/apps");
  // Two places where a plain open for writing would follow the link and overwrite the victim: a
  // guessable temporary name next to shadow.info, and the final name of sub-tool.info.
  fs::create_symlink(victim, icons_ + "/apps/shadow.info.part");
  fs::create_symlink(victim, icons_ + "/apps/sub-tool.info");
  ProgramResult r = run({"-icondir", icons_, "-map", map_path_, "-theme", "Child"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(victim), "precious\n");
  for (const char* stem : {"shadow", "sub-tool"}) {
    const std::string icon = icons_ + "/apps/" + stem + ".info";
    // symlink_status() looks at the name itself. With status() a link to the victim would be
    // followed and pass as a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(icon))) << stem;
    EXPECT_TRUE(flat(icon_image(icon, 1, map_path_), {stem, map_[3], 64, 64}));
  }
  for (const auto& f : fs::directory_iterator(icons_ + "/apps")) {
    // A leading dot is how the temporary files are recognised here, so none of them may be left
    // after a successful run.
    EXPECT_NE(f.path().filename().string().front(), '.') << "a temporary file stayed: " << f.path();
  }
}

// A folder or an entry that cannot be read makes the run fail, and nothing is written; a
// folder that does not exist (sys2 has no applications/) is no failure.
TEST_F(Deskbake, UnreadableFoldersAndEntriesFailTheRun) {
  const std::string folder = root("sys1/applications/sub"),
                    file = root("sys1/applications/percent.desktop");
  // First a folder that cannot be listed, then a single entry that cannot be opened. Leaving
  // either out quietly would make applications disappear from the desktop without a reason given.
  for (const std::string& unreadable : {folder, file}) {
    SCOPED_TRACE(unreadable);
    fs::permissions(unreadable, fs::perms::none);
    // root reads everything unless the capabilities that let it are dropped
    std::vector<std::string> args = {deskbake(), "-icondir", icons_, "-map", map_path_};
    // Permission bits do not stop root while it has these two capabilities. setpriv takes them out
    // of the bounding set, so the program it executes does not get them back and fails as it would
    // for an ordinary user.
    if (geteuid() == 0) {
      args.insert(args.begin(),
                  {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"});
    }
    ProgramResult r = run_program(args, environment());
    // Restored before the checks, so that the next round fails only on its own path and the
    // temporary directory can be removed whatever the checks say.
    fs::permissions(unreadable, fs::perms::owner_all);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("deskbake: " + unreadable + ": Permission denied\n"), std::string::npos)
        << r.err;
  }
}

// With few descriptors a run either shows every application or fails and says why: no
// application is left out without a word.
TEST_F(Deskbake, FewDescriptorsLeaveNoApplicationOutSilently) {
#ifdef ORVEX_SANITIZED
  // Without free descriptors the sanitizers' runtime cannot probe memory (it does so through a
  // pipe) and reports faults that are not there.
  GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
  // Nested folders, because a walk that holds each folder open while it goes down needs one more
  // descriptor per level. The IDs differ (a-deep.desktop, a-b-deep.desktop and
  // a-b-c-deep.desktop), so none of them hides another.
  for (const char* folder : {"a", "a/b", "a/b/c"}) {
    entry("user", std::string(folder) + "/deep.desktop",
          "Type=Application\nName=Deep " + std::string(folder) + "\nExec=true\n");
  }
  const std::string all = run({"-icondir", icons_, "-map", map_path_}).out;
  // The 13 entries of build_tree() and the three added here. This makes sure that the reference
  // run itself is complete before the others are compared with it.
  ASSERT_EQ(std::count(all.begin(), all.end(), '\n'), 16);
  // At 4 there is a single descriptor beyond standard input, output and error. The higher limits
  // move the shortage to later points of the run. The shell sets the limit and then becomes
  // deskbake, which inherits it.
  for (int limit = 4; limit <= 10; ++limit) {
    SCOPED_TRACE(limit);
    ProgramResult r =
        run_program({"/bin/sh", "-c",
                     "ulimit -n " + std::to_string(limit) + " && exec '" + deskbake() +
                         "' -icondir '" + icons_ + "' -map '" + map_path_ + "'"},
                    environment());
    if (r.exit_status == 0) {
      // An icon that could not be baked is said on standard error; its line is still there.
      EXPECT_EQ(commands_by_label(r.out), commands_by_label(all));
    } else {
      EXPECT_EQ(r.exit_status, 1);
      EXPECT_NE(r.err.find("Too many open files"), std::string::npos) << r.err;
    }
  }
}

// Without the theme's generic icon the lines without one of their own name the bundled tool icon,
// copied in; a default icon the user put there is kept, and one that does not load is refused,
// as runicons would fall back to it.
TEST_F(Deskbake, WithoutAGenericIconTheLinesNameTheToolIcon) {
  // Without -theme and with no theme configured the lookup uses hicolor, which has no
  // application-x-executable icon in this tree. Nothing may then refer to the generic icon, and
  // its file must not be created.
  ProgramResult r = run({"-icondir", icons_, "-map", map_path_});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  for (const char* label : {"Bare", "beta lower", "No Icon"}) {
    EXPECT_NE(r.out.find(std::string("(") + label + ") (def_tool.info) ("), std::string::npos)
        << r.out;
  }
  EXPECT_FALSE(fs::exists(icons_ + "/" + GENERIC));
  EXPECT_TRUE(icon_image(icons_ + "/def_tool.info", 1, map_path_));

  // The contents of another bundled icon stand in for the user's own: they load as an icon, yet
  // differ from the bundled tool icon, so a run that copied over them would be noticed. The path
  // is the same as icons_ + "/def_tool.info".
  const std::string own = read_file(build_path("data/icons/def_disk.info"));
  const std::string tool = dir_.write("icons/def_tool.info", own);
  r = run({"-icondir", icons_, "-map", map_path_});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(tool), own);

  dir_.write("icons/def_tool.info", "not an icon");
  r = run({"-icondir", icons_, "-map", map_path_});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "deskbake: " + tool +
                       ": does not load as an icon, and runicons falls back to it; remove it to "
                       "have the bundled one copied\n");
}

// %c, parentheses in names and names that two applications share.
TEST_F(Deskbake, LabelsAndCommandsKeepEveryApplicationApart) {
  // The name is full of characters that a shell would interpret: an apostrophe, a variable and
  // backquotes. The %c is replaced by the name, and %%s becomes the %s of printf's format, so
  // running the command must print the name unchanged between brackets.
  entry("user", "say.desktop", "Type=Application\nName=It's $HOME `id`\nExec=printf [%%s] %c\n");
  entry("user", "magick.desktop",
        "Type=Application\nName=ImageMagick (color depth=q16)\nExec=true\n");
  // Two applications with one name but different IDs and commands. Each label gets the ID in
  // brackets, which for the entry in the subfolder is sub-twin-b.desktop, and the bare label
  // "Twin" is used for neither.
  entry("user", "twin-a.desktop", "Type=Application\nName=Twin\nExec=true\n");
  entry("user", "sub/twin-b.desktop", "Type=Application\nName=Twin\nExec=false\n");
  ProgramResult r = run({"-icondir", icons_, "-map", map_path_});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const auto commands = commands_by_label(r.out);
  EXPECT_EQ(commands.count("ImageMagick [color depth=q16]"), 1u) << r.out;
  EXPECT_EQ(commands.count("Twin [twin-a.desktop]"), 1u) << r.out;
  EXPECT_EQ(commands.count("Twin [sub-twin-b.desktop]"), 1u) << r.out;
  EXPECT_EQ(commands.count("Twin"), 0u) << r.out;
  ASSERT_EQ(commands.count("It's $HOME `id`"), 1u) << r.out;
  ProgramResult shell = run_program({"/bin/sh", "-c", commands.at("It's $HOME `id`")});
  EXPECT_EQ(shell.exit_status, 0) << shell.err;
  EXPECT_EQ(shell.out, "[It's $HOME `id`]");
}

TEST_F(Deskbake, ExcludeLeavesOutByCategoryOrId) {
  entry("user", "panel.desktop",
        "Type=Application\nName=Panel\nExec=true\nCategories=GTK;Settings;\n");
  entry("user", "game.desktop", "Type=Application\nName=Game\nExec=true\nCategories=Game;\n");
  // Repeated -exclude options add up, and an empty item between two commas is ignored. Settings
  // matches a category, the two items of the second list match IDs, and Nope matches neither,
  // which is reported but does not fail the run.
  ProgramResult r = run({"-icondir", icons_, "-map", map_path_, "-exclude", "Settings,,Nope",
                         "-exclude", "bare.desktop,sub-tool.desktop"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const auto commands = commands_by_label(r.out);
  for (const char* gone : {"Panel", "Bare", "Zeta Werkzeug"}) EXPECT_EQ(commands.count(gone), 0u);
  for (const char* kept : {"Game", "Absolute", "No Icon"}) EXPECT_EQ(commands.count(kept), 1u);
  EXPECT_NE(r.err.find("deskbake: -exclude: Nope is neither a category nor an ID of an entry\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Settings is neither"), std::string::npos) << r.err;
}

// -o replaces the file whole when the run succeeds (keeping its permissions, and the file a link
// leads to), and leaves it as it was when the run fails.
TEST_F(Deskbake, OutputFileIsReplacedWholeOrNotAtAll) {
  const std::string conf = dir_.file("conf/desktop.conf");
  put(conf, "(old) () (true)\n");
  // Readable by the owner alone, which a newly created file would not normally be. If the
  // replacement did not take over the old permissions, the comparison after the run would show it.
  fs::permissions(conf, fs::perms::owner_read | fs::perms::owner_write);
  const std::string link = dir_.file("link.conf");
  fs::create_symlink(conf, link);
  // The output is named through the link. A rename onto the link's own name would replace the link
  // and leave the real file with its old text, so both are checked below.
  ProgramResult r = run({"-icondir", icons_, "-map", map_path_, "-theme", "Child", "-o", link});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(conf), expected_config());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::status(conf).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  put(conf, "(old) () (true)\n");
  // A failure before the configuration is written: an entry that cannot be read.
  const std::string unreadable = root("sys1/applications/percent.desktop");
  // The run must fail before it touches the file. As root the capabilities that bypass permissions
  // are dropped, in the same way as in UnreadableFoldersAndEntriesFailTheRun.
  fs::permissions(unreadable, fs::perms::none);
  std::vector<std::string> args = {deskbake(), "-icondir", icons_, "-map", map_path_, "-o", conf};
  if (geteuid() == 0) {
    args.insert(args.begin(),
                {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"});
  }
  r = run_program(args, environment());
  // The entry must be readable again here, or the next run would stop at it and never get as far
  // as replacing the output.
  fs::permissions(unreadable, fs::perms::owner_all);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(read_file(conf), "(old) () (true)\n");
  // A failure at the end: a folder where the file should go cannot be replaced.
  const std::string folder = dir_.file("conf/folder");
  // The folder is not empty, so neither a rename onto it nor a plain removal of the folder can
  // succeed. Its content must still be there afterwards.
  fs::create_directories(folder + "/inside");
  r = run({"-icondir", icons_, "-map", map_path_, "-o", folder});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("deskbake: " + folder + ": "), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_directory(folder + "/inside"));
  std::vector<std::string> names;
  for (const auto& f : fs::directory_iterator(dir_.file("conf"))) {
    names.push_back(f.path().filename().string());
  }
  // What remains is desktop.conf and the folder. The link is one level up and does not count.
  EXPECT_EQ(names.size(), 2u) << "a temporary file stayed";
}

// One argument carries 128 KiB: a longer configuration is cut at a line, and said so.
TEST_F(Deskbake, AConfigurationPastOneArgumentIsCutAndSaidSo) {
  const int count = 80;
  for (int k = 0; k < count; ++k) {
    entry("user", "long" + std::to_string(k) + ".desktop",
          "Type=Application\nName=" + std::to_string(1000 + k) + std::string(2000, 'x') +
              "\nExec=true\n");
  }
  ProgramResult r = run({"-icondir", icons_, "-map", map_path_});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // Linux limits a single argument to 131072 bytes including the terminating null, which leaves
  // 131071 for the text.
  EXPECT_LE(r.out.size(), 128u * 1024 - 1);
  const std::size_t lines = static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n'));
  const std::size_t line_size = r.out.find('\n') + 1;
  // The cut must not come too early either. The first line's length stands for that of the line
  // left out, which holds because the lines around the cut are the equally long ones.
  EXPECT_GT(r.out.size() + line_size, 128u * 1024 - 1) << "another line would have fit";
  EXPECT_NE(r.err.find("deskbake: the configuration is larger than the 131072 bytes one argument "
                       "can carry: written with the first " +
                       std::to_string(lines) + " of " + std::to_string(count + 13) +
                       " applications; leave some out with -exclude\n"),
            std::string::npos)
      << r.err;
  // The counts are those of the applications written: the first lines, all without an icon.
  const std::string written = std::to_string(lines);
  EXPECT_TRUE(r.err.ends_with("\n" + written + " applications, 10 icons baked, " + written +
                              " without an icon, 6 skipped\n"))
      << r.err;
}

// The configuration under the stand-in window manager on a real X server.
bool wait_for(const std::function<std::string()>& text, const std::string& pattern,
              std::chrono::milliseconds timeout = 30s) {
  const std::regex re(pattern);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The text is fetched anew in each round and looked at before the clock, so it is examined at
  // least once even if the time is already up.
  for (;;) {
    if (std::regex_search(text(), re)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

// name -> pixmap of every app icon the module asked for, from wmhost's command log.
std::map<std::string, unsigned long> app_icon_pixmaps(const std::string& log) {
  std::map<std::string, unsigned long> pixmaps;
  std::istringstream in(log);
  std::string line;
  // The name may contain escaped quotes and backslashes and is stored as the log writes it, with
  // its escapes. Lines of other commands do not match and are passed over; if a name is logged
  // twice, the later pixmap is kept.
  const std::regex fields(R"re(cmd=12\b.* pixmap=(0x[0-9a-f]+).* name="((?:[^"\\]|\\.)*)")re");
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, fields)) pixmaps[m[2]] = std::stoul(m[1], nullptr, 16);
  }
  return pixmaps;
}

TEST_F(Deskbake, TheDesktopComesUpUnderRuniconsAndRunsTheCommands) {
  // The icons have to be on disk before the window manager starts, and the configuration from
  // standard output is handed to runicons unchanged, as one argument.
  ProgramResult baked = run({"-icondir", icons_, "-map", map_path_, "-theme", "Child"});
  ASSERT_EQ(baked.exit_status, 0) << baked.err;

  XvfbServer server;
  Display* display = server.open();
  const std::string log = dir_.file("commands.log"), control = dir_.file("control");
  ASSERT_EQ(mkfifo(control.c_str(), 0600), 0);
  // Opened for reading and writing, as opening a FIFO just for writing blocks until a reader has
  // opened it. The descriptor stays open until wmhost has ended, so wmhost does not see an end of
  // file between two commands.
  const int control_fd = open(control.c_str(), O_RDWR);
  ASSERT_GE(control_fd, 0);
  ProgramOptions o = environment();
  o.env["DISPLAY"] = server.display_name();
  ChildProcess wm({build_path("tools/wmhost/wmhost"), "-icondir", icons_, "-map", map_path_, "-log",
                   log, "-control", control, "--", build_path("launcher/runicons"), baked.out},
                  {}, o);
  // Zeta Werkzeug is the last line of the configuration, so the log is read only when the end of
  // the desktop has come up.
  ASSERT_TRUE(wait_for([&] { return wm.out(); }, "label=\"Zeta Werkzeug\"")) << wm.err();

  const auto pixmaps = app_icon_pixmaps(read_file(log));
  // The 10 applications with an icon of their own and the three on the generic one.
  EXPECT_EQ(pixmaps.size(), 13u) << read_file(log);
  const std::map<std::string, std::string> stems = {
      {"Absolute", "absolute"},     {"Extension", "withext"},     {"Newline", "newline"},
      {"Only Here", "onlyshow-ok"}, {"Paren [x]", "paren"},       {"Percent", "percent"},
      {"Shadow User", "shadow"},    {"Terminal App", "terminal"}, {"Try OK", "tryexec-ok"},
      {"Zeta Werkzeug", "sub-tool"}};
  for (const auto& [label, stem] : stems) {
    SCOPED_TRACE(label);
    ASSERT_EQ(pixmaps.count(label), 1u);
    IconWant want;
    for (const IconWant& w : expected_icons())
      if (w.stem == stem) want = w;
    const Drawable pixmap = pixmaps.at(label);
    const DrawableSize size = drawable_size(display, pixmap);
    ASSERT_EQ(size.width, static_cast<unsigned>(want.width));
    ASSERT_EQ(size.height, static_cast<unsigned>(want.height));
    // The colour as a pixel value of a 24-bit visual, red in the highest byte: white is 0xffffff.
    // The pixmap's pixels are compared with it directly, without asking the server for colours.
    const unsigned long colour =
        static_cast<unsigned long>(want.colour.r) << 16 | want.colour.g << 8 | want.colour.b;
    // Wrong pixels are counted and reported once per icon; an expectation for each of the 4096
    // pixels could flood the log.
    int wrong = 0;
    for (int y = 0; y < want.height; ++y)
      for (int x = 0; x < want.width; ++x)
        if (read_pixel(display, pixmap, x, y) != colour) ++wrong;
    EXPECT_EQ(wrong, 0) << "of " << want.width * want.height << " pixels, first " << std::hex
                        << read_pixel(display, pixmap, 0, 0);
  }
  for (const char* label : {"Bare", "beta lower", "No Icon"}) {
    ASSERT_EQ(pixmaps.count(label), 1u) << label;
    // the generic application icon, its 32 pixels scaled to the box
    EXPECT_EQ(drawable_size(display, pixmaps.at(label)).width, 64u) << label;
    const Rgba generic = map_[12];
    EXPECT_EQ(read_pixel(display, pixmaps.at(label), 5, 5),
              static_cast<unsigned long>(generic.r) << 16 | generic.g << 8 | generic.b);
  }

  // Each command is awaited before the next is sent, so the order of the lines in out_ is fixed.
  // "activate " has nine characters, so line[9] is the first letter of the label and tells which
  // output to wait for. Paren [x] goes the long way through deskbake -launch.
  for (const std::string line : {"activate Zeta Werkzeug\n", "activate Paren [x]\n"}) {
    ASSERT_EQ(write(control_fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ASSERT_TRUE(wait_for([&] { return read_file(out_); }, line[9] == 'Z' ? "zeta\n" : "paren\\)\n"))
        << read_file(out_) << wm.err();
  }
  EXPECT_EQ(read_file(out_), "zeta\nparen)\n");
  const std::string quit = "quit\n";
  ASSERT_EQ(write(control_fd, quit.data(), quit.size()), static_cast<ssize_t>(quit.size()));
  auto result = wm.wait(20s);
  ASSERT_TRUE(result) << "wmhost did not end";
  EXPECT_EQ(result->exit_status, 0) << result->err;
  close(control_fd);
  XCloseDisplay(display);
}

// Without -theme, the theme the user configured: GTK 3's settings.ini (the user's, then each of
// $XDG_CONFIG_DIRS), GTK 2's ~/.gtkrc-2.0, GSettings, hicolor; a theme named but not installed
// is passed over, and said so.
TEST_F(Deskbake, TheUsersOwnThemeInTheOrderDesktopToolsReadIt) {
  const std::string user_ini = root("config/gtk-3.0/settings.ini");
  const std::string etc2_ini = root("etc2/gtk-3.0/settings.ini");
  const std::string gtkrc = root("home/.gtkrc-2.0");
  const std::string gsettings = "GSettings org.gnome.desktop.interface icon-theme";
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    std::vector<std::string> args;
    // The lines of standard error that mention a theme, whole and in order; an empty text means
    // that none may appear.
    std::string said;
    IconWant themed;
  };
  // The icon "themed" is red in Child and blue in hicolor, so the baked shadow.info shows which
  // theme was really used, apart from what the messages claim.
  const IconWant child = {"shadow", map_[3], 64, 64}, hicolor = {"shadow", map_[5], 64, 64};
  const std::string schema =
      "<schemalist><schema id=\"org.gnome.desktop.interface\" path=\"/org/gnome/desktop/"
      "interface/\"><key name=\"icon-theme\" type=\"s\"><default>'Parent'</default></key>"
      "</schema></schemalist>\n";
  // In the gtkrc case neither the comment nor the setting inside the style block counts, and of
  // the two at the top level the last one wins, without a word about Missing. In the GSettings
  // case the schema's default is Parent, so Child can come only from the keyfile. In the last case
  // Parent has no "themed" icon, so the lookup goes on to hicolor and the picture is blue.
  const std::vector<Case> cases = {
      {"settings.ini",
       {{user_ini, "[Settings]\ngtk-theme-name = Other\ngtk-icon-theme-name = Child\n"}},
       {},
       "deskbake: icon theme Child (from " + user_ini + ")\n",
       child},
      {"the user's theme is not installed; the system's settings.ini",
       {{user_ini, "[Settings]\ngtk-icon-theme-name=Missing\n"},
        {root("etc1/gtk-3.0/settings.ini"), "[Settings]\ngtk-font-name = Sans 10\n"},
        {etc2_ini, "[Settings]\ngtk-icon-theme-name=\"Child\"\n"}},
       {},
       "deskbake: icon theme Missing (from " + user_ini + ") is not installed\n" +
           "deskbake: icon theme Child (from " + etc2_ini + ")\n",
       child},
      {"gtkrc",
       {{user_ini, "[Settings]\ngtk-theme-name = Other\n"},
        {gtkrc,
         "# gtk-icon-theme-name = \"Parent\"\nstyle \"x\" { gtk-icon-theme-name = "
         "\"Parent\" }\ngtk-icon-theme-name = \"Missing\"\ngtk-icon-theme-name=\"Child\"\n"
         "include \"/nonexistent\"\n"}},
       {},
       "deskbake: icon theme Child (from " + gtkrc + ")\n",
       child},
      {"GSettings",
       {{root("sys2/glib-2.0/schemas/org.gnome.desktop.interface.gschema.xml"), schema},
        {root("config/glib-2.0/settings/keyfile"),
         "[org/gnome/desktop/interface]\nicon-theme='Child'\n"}},
       {},
       "deskbake: icon theme Child (from " + gsettings + ")\n",
       child},
      {"GSettings without the schema",
       {{root("config/glib-2.0/settings/keyfile"),
         "[org/gnome/desktop/interface]\nicon-theme='Child'\n"}},
       {},
       "deskbake: icon theme hicolor (none configured)\n",
       hicolor},
      {"none configured", {}, {}, "deskbake: icon theme hicolor (none configured)\n", hicolor},
      {"-theme not installed",
       {{etc2_ini, "[Settings]\ngtk-icon-theme-name=Child\n"}},
       {"-theme", "Absent"},
       "deskbake: -theme Absent: not installed; the installed themes: Child, Parent, hicolor\n"
       "deskbake: icon theme Child (from " +
           etc2_ini + ")\n",
       child},
      {"-theme installed",
       {{user_ini, "[Settings]\ngtk-icon-theme-name=Child\n"}},
       {"-theme", "Parent"},
       "",
       hicolor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A file left from the previous case could decide the theme of the next one. The icon
    // directory is kept on purpose or not touched at least, so an icon baked from another theme
    // must be recognised as outdated and baked again.
    fs::remove_all(root("config"));
    fs::remove_all(root("etc1"));
    fs::remove_all(root("etc2"));
    fs::remove_all(root("home"));
    fs::remove_all(root("sys2/glib-2.0"));
    for (const auto& [path, text] : c.files) put(path, text);
    if (fs::exists(root("sys2/glib-2.0/schemas"))) {
      // GSettings reads only the compiled form of schemas, so the XML file alone would have no
      // effect.
      ASSERT_EQ(
          run_program({"/usr/bin/glib-compile-schemas", root("sys2/glib-2.0/schemas")}).exit_status,
          0);
    }
    ProgramOptions o = environment();
    o.env["GSETTINGS_BACKEND"] = "keyfile";
    std::vector<std::string> args = {"-icondir", icons_, "-map", map_path_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramResult r = run_in(o, args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::string said;
    std::istringstream lines(r.err);
    // Other messages, such as those about skipped entries, do not belong to this test and are left
    // out of the comparison.
    for (std::string line; std::getline(lines, line);) {
      if (line.find("theme") != std::string::npos) said += line + "\n";
    }
    EXPECT_EQ(said, c.said);
    EXPECT_TRUE(
        flat(icon_image(icons_ + "/apps/" + c.themed.stem + ".info", 1, map_path_), c.themed));
  }
}

// Folders of Scale 1 first, then those of the nearest scale, whatever order the theme lists.
TEST_F(Deskbake, ScaledFoldersAfterThoseOfScaleOne) {
  // The theme lists its folders from the highest scale down, the reverse of the order expected.
  // "both" has to come from 64x64 although it is listed last, "hidpi" from scale 2 because that is
  // nearer to 1 than 3, and "three" from its single picture, scaled down from 96 to 64 pixels.
  put(root("sys1/icons/Scaled/index.theme"),
      "[Icon Theme]\nName=Scaled\nDirectories=32x32@3/apps,32x32@2/apps,64x64/apps\n\n"
      "[32x32@3/apps]\nSize=32\nScale=3\nType=Fixed\n\n"
      "[32x32@2/apps]\nSize=32\nScale=2\nType=Fixed\n\n[64x64/apps]\nSize=64\nType=Fixed\n");
  entry("user", "both.desktop", "Type=Application\nName=Both\nExec=true\nIcon=both\n");
  entry("user", "hidpi.desktop", "Type=Application\nName=HiDPI\nExec=true\nIcon=hidpi\n");
  entry("user", "three.desktop", "Type=Application\nName=Three\nExec=true\nIcon=three\n");
  picture(root("sys1/icons/Scaled/64x64/apps/both.png"), map_[4], 64, 64);
  picture(root("sys1/icons/Scaled/32x32@2/apps/both.png"), map_[3], 64, 64);
  picture(root("sys1/icons/Scaled/32x32@3/apps/hidpi.png"), map_[7], 96, 96);
  picture(root("sys1/icons/Scaled/32x32@2/apps/hidpi.png"), map_[6], 64, 64);
  picture(root("sys1/icons/Scaled/32x32@3/apps/three.png"), map_[8], 96, 96);
  ProgramResult r = run({"-icondir", icons_, "-map", map_path_, "-theme", "Scaled"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  for (const IconWant& want :
       {IconWant{"both", map_[4], 64, 64}, IconWant{"hidpi", map_[6], 64, 64},
        IconWant{"three", map_[8], 64, 64}}) {
    EXPECT_TRUE(flat(icon_image(icons_ + "/apps/" + want.stem + ".info", 1, map_path_), want));
  }
}

// Which icons a run baked, left alone, or removed: each file's inode and modification time.
std::map<std::string, std::pair<ino_t, std::int64_t>> apps_files(const std::string& apps) {
  std::map<std::string, std::pair<ino_t, std::int64_t>> files;
  for (const auto& f : fs::directory_iterator(apps)) {
    struct stat status {};
    EXPECT_EQ(stat(f.path().c_str(), &status), 0);
    files[f.path().filename().string()] = {
        status.st_ino, std::int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec};
  }
  return files;
}

// A second run brings the desktop up to date and no more: unchanged icons are not baked again,
// the icons of applications that are gone are removed, files deskbake did not make stay.
TEST_F(Deskbake, ARunAgainBakesWhatChangedAndRemovesWhatIsGone) {
  const std::vector<std::string> args = {"-icondir", icons_, "-map", map_path_, "-theme", "Child"};
  ProgramResult first = run(args);
  ASSERT_EQ(first.exit_status, 0) << first.err;
  const std::string apps = icons_ + "/apps";
  // One of the user's files ends in .info like a baked icon, so deskbake cannot go by the
  // extension when it decides what to remove.
  put(apps + "/mine.info", "the user's own");
  put(apps + "/notes.txt", "the user's notes");
  const auto before = apps_files(apps);

  ProgramResult again = run(args);
  ASSERT_EQ(again.exit_status, 0) << again.err;
  EXPECT_EQ(again.out, first.out);
  EXPECT_NE(again.err.find(
                "\n13 applications, 0 icons baked, 10 unchanged, 3 without an icon, 6 skipped\n"),
            std::string::npos)
      << again.err;
  const auto after_again = apps_files(apps);
  for (const auto& [name, stamp] : before) {
    // The manifest is the record of the run and may be written again each time, so its stamp is
    // not compared.
    if (name != "deskbake.manifest") {
      EXPECT_EQ(after_again.at(name), stamp) << name;
    }
  }

  // Gone: percent and terminal (whose icon file someone has changed since); changed: the
  // picture of three entries; sub-tool's icon deleted; shadow's icon overwritten by someone.
  fs::remove(root("sys1/applications/percent.desktop"));
  fs::remove(root("sys1/applications/terminal.desktop"));
  // One added byte is enough to make the file differ from what deskbake baked. The application is
  // gone, but the file now counts as the user's and has to stay.
  std::ofstream(apps + "/terminal.info", std::ios::app) << "x";
  picture(root("sys1/icons/Child/64x64/apps/themed.png"), map_[8], 64, 64);
  ProgramResult changed = run(args);
  ASSERT_EQ(changed.exit_status, 0) << changed.err;
  // The picture "themed" belongs to shadow, sub-tool and newline, which makes 3 baked. The icons
  // of tryexec-ok, onlyshow-ok, withext, paren and absolute are the 5 unchanged, and percent.info
  // is the 1 removed.
  EXPECT_NE(changed.err.find("\n11 applications, 3 icons baked, 5 unchanged, 1 removed, "
                             "3 without an icon, 6 skipped\n"),
            std::string::npos)
      << changed.err;
  const auto after = apps_files(apps);
  EXPECT_EQ(after.count("percent.info"), 0u);
  EXPECT_EQ(after.count("terminal.info"), 1u) << "changed by someone else: not deskbake's now";
  EXPECT_EQ(after.at("mine.info"), before.at("mine.info"));
  EXPECT_EQ(after.at("notes.txt"), before.at("notes.txt"));
  for (const char* stem : {"shadow", "sub-tool", "newline"}) {
    EXPECT_NE(after.at(std::string(stem) + ".info"), before.at(std::string(stem) + ".info"));
    EXPECT_TRUE(flat(icon_image(apps + "/" + stem + ".info", 1, map_path_),
                     IconWant{stem, map_[8], 64, 64}));
  }
  EXPECT_EQ(after.at("paren.info"), before.at("paren.info"));

  // An icon deleted or written over by someone, and other options: baked again.
  fs::remove(apps + "/sub-tool.info");
  put(apps + "/shadow.info", "overwritten");
  ProgramResult repaired = run(args);
  ASSERT_EQ(repaired.exit_status, 0) << repaired.err;
  // An unchanged source is not enough to skip an icon; its file must also still be the one that
  // was baked. The two damaged icons are made again and the other 6 are kept.
  EXPECT_NE(repaired.err.find(
                "\n11 applications, 2 icons baked, 6 unchanged, 3 without an icon, 6 skipped\n"),
            std::string::npos)
      << repaired.err;
  EXPECT_TRUE(
      flat(icon_image(apps + "/shadow.info", 1, map_path_), IconWant{"shadow", map_[8], 64, 64}));
  std::vector<std::string> dithered = args;
  // The options are part of what makes an icon current, so a changed option bakes all 8 again,
  // although neither the pictures nor the icon files have changed.
  dithered.push_back("-fs");
  ProgramResult other = run(dithered);
  ASSERT_EQ(other.exit_status, 0) << other.err;
  EXPECT_NE(other.err.find("\n11 applications, 8 icons baked, 3 without an icon, 6 skipped\n"),
            std::string::npos)
      << other.err;
  // Each option is added to the same base list, so the second round drops -planar as it adds
  // -colours 16. Either step changes the images and must bake all 8.
  for (const std::vector<std::string>& colour :
       {std::vector<std::string>{"-planar"}, std::vector<std::string>{"-colours", "16"}}) {
    std::vector<std::string> changed_images = dithered;
    changed_images.insert(changed_images.end(), colour.begin(), colour.end());
    ProgramResult images = run(changed_images);
    ASSERT_EQ(images.exit_status, 0) << images.err;
    EXPECT_NE(images.err.find("\n11 applications, 8 icons baked, 3 without an icon, 6 skipped\n"),
              std::string::npos)
        << colour[0] << ": " << images.err;
  }

  // With a manifest that is not one, nothing is deskbake's: nothing is removed.
  put(apps + "/deskbake.manifest", "not a manifest\n");
  fs::remove(root("sys1/applications/paren.desktop"));
  ProgramResult unknown = run(dithered);
  ASSERT_EQ(unknown.exit_status, 0) << unknown.err;
  EXPECT_TRUE(fs::exists(apps + "/paren.info"));
}

// The icons and the configuration are the same bytes whatever the number of threads, for
// dithered pictures with colours between the map's, in PNG and SVG.
TEST_F(Deskbake, TheThreadCountChangesNoByte) {
  for (int k = 0; k < 24; ++k) {
    const std::string name = "grad" + std::to_string(k);
    entry("user", name + ".desktop",
          "Type=Application\nName=Gradient " + std::to_string(k) + "\nExec=true\nIcon=" + name +
              "\n");
    const std::string folder = root("sys2/icons/hicolor/scalable/apps/");
    // Every fourth name is a PNG, the rest are SVGs: 6 and 18 of the 24, so both ways of loading a
    // picture run in parallel.
    if (k % 4 == 0) {
      RgbaImage image{40 + k, 40, {}};
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < image.width; ++x)
          image.pixels.push_back(
              {static_cast<std::uint8_t>(x * 5 + k), static_cast<std::uint8_t>(y * 6),
               static_cast<std::uint8_t>(k * 9), static_cast<std::uint8_t>(255 - y * 3)});
      fs::rename(write_picture(dir_, name, image, "png32"),
                 root("sys2/icons/hicolor/48x48/apps/" + name + ".png"));
    } else {
      put(folder + name + ".svg",
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\"><defs>"
          "<linearGradient id=\"g\" x2=\"1\" y2=\"1\"><stop offset=\"0\" stop-color=\"#" +
              std::string(k % 2 ? "e0" : "10") + "40c0\"/><stop offset=\"1\" stop-color=\"#20" +
              std::to_string(10 + k) +
              "30\" stop-opacity=\"0.6\"/></linearGradient></defs>"
              "<circle cx=\"24\" cy=\"24\" r=\"" +
              std::to_string(10 + k) + "\" fill=\"url(#g)\"/></svg>\n");
    }
  }
  std::map<std::string, std::string> first_files;
  std::string first_out;
  for (const char* threads : {"1", "8", "3"}) {
    SCOPED_TRACE(threads);
    // A directory for each thread count, so every run bakes all its icons. In a shared one the
    // later runs would find them unchanged and prove nothing.
    const std::string icons = dir_.file(std::string("icons-") + threads);
    ProgramResult r =
        run({"-icondir", icons, "-map", map_path_, "-fs", "-size", "48", "-threads", threads});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.err.find("\n37 applications, 34 icons baked, 3 without an icon, 6 skipped\n"),
              std::string::npos)
        << r.err;
    std::map<std::string, std::string> files;
    for (const auto& f : fs::directory_iterator(icons + "/apps")) {
      if (f.path().filename() != "deskbake.manifest") {
        files[f.path().filename().string()] = read_file(f.path().string());
      }
    }
    // The run with one thread comes first and is the reference for the other two.
    if (first_files.empty()) {
      first_files = files;
      first_out = r.out;
      continue;
    }
    // The configuration names icons relative to the icon directory, so it can be equal although
    // the three directories differ.
    EXPECT_EQ(r.out, first_out);
    EXPECT_EQ(files.size(), first_files.size());
    // The bytes are compared inside EXPECT_TRUE so that a failure prints the name and not the
    // binary data. A missing file is inserted here as an empty string; the size check above has
    // already counted the files by then.
    for (const auto& [name, bytes] : first_files) EXPECT_TRUE(files[name] == bytes) << name;
  }
}

}  // namespace
