// Runs the real iconbake binary: every message and exit status, standard output left empty on
// failures before the header, and icon files decoded back to palette indices.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "formats/icon/icon_format.h"
#include "formats/icon/icon_loader.h"
#include "formats/ppm/ppm_reader.h"
#include "tests/converter/converter_test_util.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

// Compared with the whole of standard error, so spacing and the final newline count.
const std::string USAGE =
    "usage:  iconbake [-type icontype][-floyd|-fs] [-map mapfile] [ppmfile] [ppmfile]\n";
// Expected both for an ambiguous type such as "d" and for one in the wrong case, such as "Tool".
const std::string LISTING =
    "Unknown icon type.  Supported types:\n  appicon\n  device\n  disk\n  drawer\n  garbage\n"
    "  kick\n  project\n  tool\n";

// Black, white, red, green: depth 2.
const std::string MAP4 = ppm_p3(2, 2, 255, {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 255, 0});
// A 3 x 2 picture whose nearest indices are 0 1 2 / 3 2 1.
const std::string PIC = ppm_p6(
    3, 2, 255, {10, 10, 10, 250, 240, 250, 200, 30, 20, 5, 220, 9, 255, 0, 0, 255, 255, 255});
// Row by row from the top left, the order in which decode_image returns indices.
const std::vector<int> PIC_INDICES = {0, 1, 2, 3, 2, 1};

// The palette indices of one image stored at `at` (image header included).
std::vector<int> decode_image(const std::string& file, std::size_t at, std::size_t* end = nullptr) {
  // The dimensions come from the file itself, so a wrong header shows up as a wrong result in the
  // caller's comparison.
  const int width = static_cast<int>(be16_at(file, at + ImageHeaderLayout::img_width));
  const int height = static_cast<int>(be16_at(file, at + ImageHeaderLayout::img_height));
  const int depth = static_cast<int>(be16_at(file, at + ImageHeaderLayout::img_depth));
  const std::size_t planes = at + IMAGE_HEADER_SIZE;
  const std::size_t rb = row_bytes(width);
  // Sized by the true width: the padding bits at the end of each stored row are dropped.
  std::vector<int> out(static_cast<std::size_t>(width) * height, 0);
  for (int p = 0; p < depth; ++p) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // The checked at() throws when the file is shorter than its header claims, which fails the
        // test and avoids a read past the end.
        const auto byte = static_cast<unsigned char>(
            file.at(planes + (static_cast<std::size_t>(p) * height + y) * rb + x / 8));
        // The leftmost pixel is the top bit of its byte, and plane p contributes bit p of the
        // index.
        if (byte & (0x80 >> (x % 8))) out[static_cast<std::size_t>(y) * width + x] |= 1 << p;
      }
    }
  }
  // Gives the position just past this image, where a second one starts. For the 3 x 2 picture at
  // 78 that is 78 + 20 + 8 = 106.
  if (end != nullptr) *end = planes + plane_data_size(width, height, depth);
  return out;
}

// One run of the program: what it is given and what it must produce. The description also serves
// as the source of the test's name.
struct ProgramCase {
  const char* what;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> files;  // written to the working directory
  // Fed to standard input. When the map and pictures share that stream they are simply joined in
  // reading order.
  std::string input;
  int status;
  // The complete expected text of standard error; an empty string means the run must be silent.
  std::string err;
  // Checks the icon file; none: standard output must be empty.
  std::function<void(const std::string&)> check_out = nullptr;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ProgramCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ProgramCase& r, std::ostream* os) { *os << r.what; }

// The fixture holds no state; each case creates its own directory in the test body.
class IconbakeProgramTest : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(IconbakeProgramTest, MessageStatusAndOutput) {
  const ProgramCase& r = GetParam();
  // A fresh directory for each case, so a default system.map is present there only if the case
  // lists it.
  TempDir dir;
  for (const auto& [name, bytes] : r.files) dir.write(name, bytes);
  std::vector<std::string> argv = {build_path("converter/iconbake")};
  argv.insert(argv.end(), r.args.begin(), r.args.end());
  ProgramOptions options;
  options.input = r.input;
  // Running inside the directory lets cases use bare file names, which then appear unchanged in
  // the expected messages.
  options.working_dir = dir.path().string();
  const ProgramResult result = run_program(argv, options);
  // Checked first because the status and output of a run that was cut off would say little.
  ASSERT_FALSE(result.timed_out);
  // Signal 0 tells a normal exit from a death by signal, which an exit status alone might not
  // show.
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, r.status);
  EXPECT_EQ(result.err, r.err);
  // An unset checker is itself a requirement: the run must leave standard output empty, as in the
  // failures before the header is written.
  if (r.check_out) {
    r.check_out(result.out);
  } else {
    EXPECT_EQ(result.out, "");
  }
}

void one_image_of_pic(const std::string& out) {
  // Three pixels take a 2-byte row, and there are 2 rows in each of 2 planes, so the file has 106
  // bytes. The size is asserted before the fixed offsets are read.
  ASSERT_EQ(out.size(), 78u + 20 + 2 * 2 * 2);
  EXPECT_EQ(be16_at(out, IconHeaderLayout::box_flags), 5u);
  EXPECT_EQ(out[IconHeaderLayout::icon_type], ICON_PROJECT);
  // Four map colours need two planes.
  EXPECT_EQ(be16_at(out, 78 + ImageHeaderLayout::img_depth), 2u);
  EXPECT_EQ(decode_image(out, 78), PIC_INDICES);
}

void two_images_of_pic(const std::string& out) {
  ASSERT_EQ(out.size(), 78u + 2 * (20 + 2 * 2 * 2));
  EXPECT_EQ(be16_at(out, IconHeaderLayout::box_flags), 6u);
  // The first decode sets this to 106, and the second image must start exactly there, with nothing
  // between the two.
  std::size_t next = 0;
  EXPECT_EQ(decode_image(out, 78, &next), PIC_INDICES);
  EXPECT_EQ(decode_image(out, next), PIC_INDICES);
}

std::function<void(const std::string&)> sized(std::size_t size, int type) {
  // Size and type are captured by value because the checker runs long after sized has returned.
  return [size, type](const std::string& out) {
    // For a one-pixel icon of depth 1 the size alone tells the layouts apart: 100 bytes without a
    // drawer record, 162 with the record and extension.
    ASSERT_EQ(out.size(), size);
    EXPECT_EQ(be16_at(out, 0), ICON_MAGIC);
    EXPECT_EQ(out[IconHeaderLayout::icon_type], type);
  };
}

// Two colours give depth 1, which keeps these icons to a single plane.
const std::string MAP2 = ppm_p3(2, 1, 255, {0, 0, 0, 255, 255, 255});
// Its white pixel matches index 1 of the two-colour map.
const std::string DOT = ppm_p3(1, 1, 255, {255, 255, 255});

// The rows go from successful runs through command-line errors, missing files, bad maps and bad
// first pictures to bad second pictures. The lambda at the end turns each description into a test
// name, and gtest requires these names to be unique within the suite, so a new row needs wording
// of its own.
INSTANTIATE_TEST_SUITE_P(
    Runs, IconbakeProgramTest,
    ::testing::Values(
        // Successful runs
        ProgramCase{"no arguments: system.map here, picture on stdin",
                    {},
                    {{"system.map", MAP4}},
                    PIC,
                    0,
                    "",
                    one_image_of_pic},
        ProgramCase{"picture by name",
                    {"pic.ppm"},
                    {{"system.map", MAP4}, {"pic.ppm", PIC}},
                    "",
                    0,
                    "",
                    one_image_of_pic},
        ProgramCase{"map, picture and second picture all on stdin",
                    {"-map", "-", "-", "-"},
                    {},
                    MAP4 + PIC + PIC,
                    0,
                    "",
                    two_images_of_pic},
        ProgramCase{"map on stdin, then the picture from the same stream",
                    {"-m", "-"},
                    {},
                    MAP4 + PIC,
                    0,
                    "",
                    one_image_of_pic},
        ProgramCase{"two named pictures",
                    {"-map", "m", "a", "b"},
                    {{"m", MAP4}, {"a", PIC}, {"b", PIC}},
                    "",
                    0,
                    "",
                    two_images_of_pic},
        ProgramCase{"drawer icon of one pixel",
                    {"-type", "dr", "-map", "m"},
                    {{"m", MAP2}},
                    DOT,
                    0,
                    "",
                    sized(162, ICON_DRAWER)},
        ProgramCase{"disk, garbage, device carry the drawer record too",
                    {"-t", "di", "-t", "g", "-map", "m"},
                    {{"m", MAP2}},
                    DOT,
                    0,
                    "",
                    sized(162, ICON_GARBAGE)},
        ProgramCase{"appicon has none",
                    {"-type", "a", "-map", "m"},
                    {{"m", MAP2}},
                    DOT,
                    0,
                    "",
                    sized(100, ICON_APPICON)},
        ProgramCase{"dithering of a one-colour map still gives index 0",
                    {"-fs", "-map", "m"},
                    {{"m", ppm_p3(1, 1, 255, {9, 9, 9})}},
                    PIC,
                    0,
                    "",
                    [](const std::string& out) {
                      // A map with one colour still gets one plane: 2 rows of 2 bytes after the 98
                      // header bytes.
                      ASSERT_EQ(out.size(), 78u + 20 + 2 * 2);
                      // Six pixels, all index 0, since dithering has no other colour to choose.
                      EXPECT_EQ(decode_image(out, 78), std::vector<int>(6, 0));
                    }},
        ProgramCase{"colour map scaled down is announced",
                    {"-map", "m"},
                    {{"m", MAP2}},
                    ppm_p3(1, 1, 15, {15, 15, 15}),
                    0,
                    "rescaling colormap colors\n",
                    sized(100, ICON_PROJECT)},
        ProgramCase{"colour map scaled up is not",
                    {"-map", "m"},
                    {{"m", ppm_p3(2, 1, 15, {0, 0, 0, 15, 15, 15})}},
                    DOT,
                    0,
                    "",
                    sized(100, ICON_PROJECT)},
        ProgramCase{"16-bit P6 picture",
                    {"-map", "m"},
                    {{"m", MAP2}},
                    ppm_p6(2, 1, 65535, {65535, 65535, 65535, 100, 100, 100}),
                    0,
                    "",
                    [](const std::string& out) {
                      // 65535 of 65535 is white, index 1, while 100 of 65535 is close to black,
                      // index 0. Taking only the low byte of each sample would lose this
                      // difference in scale.
                      EXPECT_EQ(decode_image(out, 78), (std::vector<int>{1, 0}));
                    }},

        // Command-line failures
        ProgramCase{"unknown option", {"-fsx"}, {{"system.map", MAP4}}, PIC, 1, USAGE},
        ProgramCase{"double dash", {"--"}, {{"system.map", MAP4}}, PIC, 1, USAGE},
        ProgramCase{"-map without value", {"-fs", "-map"}, {}, "", 1, USAGE},
        ProgramCase{"-type without value", {"-type"}, {}, "", 1, USAGE},
        ProgramCase{"type d is ambiguous", {"-type", "d"}, {}, "", 1, LISTING},
        ProgramCase{"types are case-sensitive", {"-type", "Tool"}, {}, "", 1, LISTING},
        ProgramCase{"three pictures, all of them present",
                    {"a", "b", "c"},
                    {{"system.map", MAP4}, {"a", PIC}, {"b", PIC}, {"c", PIC}},
                    "",
                    1,
                    USAGE},

        // Files that cannot be opened
        ProgramCase{"colour map missing",
                    {"-map", "none.map"},
                    {},
                    PIC,
                    1,
                    "none.map: No such file or directory\n"},
        ProgramCase{"absolute colour map missing",
                    {"-map", "/nonexistent/x.map"},
                    {},
                    PIC,
                    1,
                    "/nonexistent/x.map: No such file or directory\n"},
        ProgramCase{"first picture missing",
                    {"nope.ppm"},
                    {{"system.map", MAP4}},
                    "",
                    1,
                    "nope.ppm: No such file or directory\n"},
        ProgramCase{"second picture missing",
                    {"a", "b"},
                    {{"system.map", MAP4}, {"a", PIC}},
                    "",
                    1,
                    "b: No such file or directory\n"},
        ProgramCase{"a lone - ends the options: -fs is a picture name",
                    {"-", "-fs"},
                    {{"system.map", MAP4}},
                    PIC,
                    1,
                    "-fs: No such file or directory\n"},
        ProgramCase{"the second picture is opened before the three-name check",
                    {"a", "b", "c"},
                    {{"system.map", MAP4}, {"a", PIC}},
                    "",
                    1,
                    "b: No such file or directory\n"},

        // Bad colour maps
        ProgramCase{"colour map of width 0",
                    {"-map", "m"},
                    {{"m", "P3 0 4 255"}},
                    PIC,
                    1,
                    "null colormap??\n"},
        ProgramCase{"colour map of height 0",
                    {"-map", "m"},
                    {{"m", "P6 4 0 255\n"}},
                    PIC,
                    1,
                    "null colormap??\n"},
        ProgramCase{"colour map not a PPM",
                    {"-map", "m"},
                    {{"m", "P5 1 1 255 x"}},
                    PIC,
                    1,
                    "bad magic number - not a ppm file\n"},
        ProgramCase{"colour map with maximum 0",
                    {"-map", "m"},
                    {{"m", "P3 1 1 0 0 0 0"}},
                    PIC,
                    1,
                    "bad ppm maximum value - must be 1 to 65535\n"},
        ProgramCase{"colour map cut short",
                    {"-map", "m"},
                    {{"m", "P3 2 1 255 0 0 0 9"}},
                    PIC,
                    1,
                    "premature end of ppm data\n"},

        // Bad first pictures: nothing written
        ProgramCase{"picture with a comment",
                    {},
                    {{"system.map", MAP4}},
                    "P6\n#x\n1 1 255\nabc",
                    1,
                    "bad magic number - not a ppm file\n"},
        ProgramCase{"picture with a line end before P",
                    {},
                    {{"system.map", MAP4}},
                    "\n" + PIC,
                    1,
                    "bad magic number - not a ppm file\n"},
        ProgramCase{"picture of negative width",
                    {},
                    {{"system.map", MAP4}},
                    "P6 -3 1 255\nabc",
                    1,
                    "bad ppm size - negative width or height\n"},
        ProgramCase{"picture of width 0",
                    {},
                    {{"system.map", MAP4}},
                    "P6 0 1 255\n",
                    1,
                    "empty picture - width and height must be at least 1\n"},
        ProgramCase{"picture of height 0",
                    {},
                    {{"system.map", MAP4}},
                    "P3 1 0 255",
                    1,
                    "empty picture - width and height must be at least 1\n"},
        ProgramCase{"picture with maximum above 65535",
                    {},
                    {{"system.map", MAP4}},
                    "P3 1 1 70000 1 1 1",
                    1,
                    "bad ppm maximum value - must be 1 to 65535\n"},
        ProgramCase{"picture whose buffers overflow",
                    {},
                    {{"system.map", MAP4}},
                    "P6 70000 70000 255\n",
                    1,
                    "ppm picture too large\n"},
        ProgramCase{"picture cut short",
                    {},
                    {{"system.map", MAP4}},
                    PIC.substr(0, PIC.size() - 1),
                    1,
                    "premature end of ppm data\n"},
        ProgramCase{"junk among P3 samples",
                    {},
                    {{"system.map", MAP4}},
                    "P3 1 1 255 1 2 three",
                    1,
                    "bad ppm sample data\n"},

        // Bad second picture: the header and first image stay on standard output
        ProgramCase{"second picture not a PPM",
                    {"-", "-"},
                    {{"system.map", MAP4}},
                    PIC + "junk",
                    1,
                    "bad magic number - not a ppm file\n",
                    [](const std::string& out) {
                      // The header and first image are already out when the second picture is
                      // found bad: 78 + 20 + 8 = 106 bytes.
                      ASSERT_EQ(out.size(), 78u + 20 + 8);
                      // The flags announce two images although only one follows, because the
                      // header is written before the second picture has been read.
                      EXPECT_EQ(be16_at(out, IconHeaderLayout::box_flags), 6u);
                      EXPECT_EQ(decode_image(out, 78), PIC_INDICES);
                    }},
        ProgramCase{"P3 picture followed by a line end on one stream",
                    {"-", "-"},
                    {{"system.map", MAP4}},
                    ppm_p3(1, 1, 255, {0, 0, 0}) + "\n" + ppm_p3(1, 1, 255, {0, 0, 0}),
                    1,
                    "bad magic number - not a ppm file\n",
                    [](const std::string& out) { EXPECT_EQ(out.size(), 78u + 20 + 4); }}),
    [](const auto& param_info) { return case_name(param_info.param.what); });

// Without dithering the output depends on the pixels alone.
TEST(IconbakeProgram, UnditheredRunsAreRepeatable) {
  TempDir dir;
  dir.write("system.map", MAP4);
  std::string picture;
  {
    std::vector<int> samples;
    // The multiplier spreads the samples over the whole range without a random source, so the
    // input is the same on each run.
    for (int i = 0; i < 40 * 30 * 3; ++i) samples.push_back(i * 37 % 256);
    picture = ppm_p6(40, 30, 255, samples);
  }
  ProgramOptions options;
  options.input = picture;
  options.working_dir = dir.path().string();
  // One run says -nofs and the other leaves it out, so equal output also shows that not dithering
  // is the default.
  const ProgramResult a = run_program({build_path("converter/iconbake"), "-nofs"}, options);
  const ProgramResult b = run_program({build_path("converter/iconbake")}, options);
  ASSERT_EQ(a.exit_status, 0);
  EXPECT_EQ(a.out, b.out);
  // A row of 40 pixels is padded to 48, or 6 bytes. With 30 rows and 2 planes that is 360 bytes
  // after the headers.
  EXPECT_EQ(a.out.size(), 78u + 20 + row_bytes(40) * 30 * 2);
}

// A picture of the given size whose indices against MAP4 run through all four colours.
std::string striped_picture(int width, int height) {
  // Same order as MAP4, so the row number here is the palette index the program should find.
  const int colours[4][3] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}};
  std::vector<int> samples;
  for (int i = 0; i < width * height; ++i) {
    // Three pixels in a row share a colour: pixels 0 to 2 are black, 3 to 5 white, and pixel 12
    // starts again with black.
    for (int c : colours[(i / 3) % 4]) samples.push_back(c);
  }
  return ppm_p6(width, height, 255, samples);
}

// Output that cannot be written: the run ends with status 1 and one line in the perror form,
// whether the failure comes at the final flush (a small icon that fits the stream's buffer) or
// while the planes are being written (an icon several buffers long).
TEST(IconbakeProgram, FailedOutputIsReportedWithStatusOne) {
  TempDir dir;
  dir.write("system.map", MAP4);
  // This icon has 106 bytes, few enough to wait in the stream's buffer until the flush.
  dir.write("small.ppm", PIC);
  // A row of 1000 pixels takes 126 bytes, so 200 rows in 2 planes give 50400 bytes of plane data,
  // enough to force writes before the end.
  dir.write("large.ppm", striped_picture(1000, 200));
  const struct {
    const char* what;
    // The exec replaces the shell, so the exit status and signal seen by the test are those of
    // iconbake itself.
    const char* shell;  // runs "$0" "$@" with its standard output redirected
    // An ignored SIGPIPE stays ignored across exec, so writing to the broken pipe returns an error
    // that the program can report. With the default action the signal would kill it before any
    // message.
    bool pipe;          // descriptor N: a pipe whose reading end is already closed
    std::string err;
  } cases[] = {
      {"full device", "exec \"$0\" \"$@\" > /dev/full", false,
       "standard output: No space left on device\n"},
      {"closed standard output", "exec \"$0\" \"$@\" >&-", false,
       "standard output: Bad file descriptor\n"},
      {"pipe closed by its reader, SIGPIPE ignored", "trap '' PIPE; exec \"$0\" \"$@\" >&N N>&-",
       true, "standard output: Broken pipe\n"},
  };
  for (const auto& c : cases) {
    // Each kind of failure is tried at both moments, the final flush and the middle of the planes,
    // and must give the same message.
    for (const char* picture : {"small.ppm", "large.ppm"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + picture);
      // A copy, because the placeholder N is replaced in it below.
      std::string shell = c.shell;
      std::vector<int> keep;
      if (c.pipe) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        // With the only reading end closed, every write to the other end fails.
        close(ends[0]);
        // The shell command refers to this descriptor by number, so it has to be open in the child
        // as well.
        keep.push_back(ends[1]);
        // Replaces both uses of N. For descriptor 5 the ending becomes >&5 5>&-, which makes the
        // pipe standard output and then closes the extra copy. The loop ends because digits
        // contain no N.
        for (std::size_t at; (at = shell.find('N')) != std::string::npos;) {
          shell.replace(at, 1, std::to_string(ends[1]));
        }
      }
      ProgramOptions options;
      options.working_dir = dir.path().string();
      // After -c and the command text, sh assigns the next argument to $0 and the rest to $@, here
      // the program and the picture name.
      ChildProcess child({"/bin/sh", "-c", shell, build_path("converter/iconbake"), picture}, keep,
                         options);
      // The child has started with its own copy, so the parent's is closed to keep descriptors
      // from piling up over the cases.
      for (int fd : keep) close(fd);
      const ProgramResult result = child.finish(std::chrono::seconds(30));
      ASSERT_FALSE(result.timed_out);
      EXPECT_EQ(result.signal, 0);
      EXPECT_EQ(result.exit_status, 1);
      // The full text is compared, so a second message, for instance from both a failed write and
      // the flush, would be noticed.
      EXPECT_EQ(child.err(), c.err);
    }
  }
}

// The build's default-icon step stops on such a status and leaves no icon behind.
TEST(IconbakeProgram, DefaultIconStepFailsWhenTheOutputFails) {
  TempDir dir;
  // A script takes the place of iconbake and runs the real program with its output sent to a full
  // device, so the failure reaches the build step as a genuine exit status.
  const std::string wrapper =
      dir.write("iconbake", "#!/bin/sh\nexec \"" + build_path("converter/iconbake") +
                                "\" \"$@\" > /dev/full\n");
  // The script needs execute permission to be started as a command.
  ASSERT_EQ(chmod(wrapper.c_str(), 0755), 0);
  const std::string map = dir.write("m.map", MAP4);
  const std::string picture = dir.write("p.ppm", PIC);
  const std::string icon = dir.file("def_tool.info");
  const std::string source = ORVEX_SOURCE_DIR;
  // Runs the build's own script outside a build. CMake needs the -D definitions before -P, or the
  // script would not see them.
  const ProgramResult result = run_program(
      {ORVEX_CMAKE_COMMAND, "-DICONBAKE=" + wrapper, "-DMAP=" + map, "-DTYPE=tool",
       "-DPICTURE=" + picture, "-DOUTPUT=" + icon, "-P", source + "/data/bake_icon.cmake"});
  EXPECT_NE(result.exit_status, 0);
  // The message must name the picture, so that a failed build shows which icon was concerned.
  EXPECT_NE(result.err.find("iconbake failed on " + picture), std::string::npos) << result.err;
  // A leftover file could pass for a finished icon in the next build. Neither the final name nor
  // the same name with .part may exist.
  EXPECT_FALSE(std::filesystem::exists(icon));
  EXPECT_FALSE(std::filesystem::exists(icon + ".part"));
}

// Sizes beyond what every icon reader takes (2000 a side) are refused before anything is written,
// whatever the other limits would allow.
TEST(IconbakeProgram, PicturesBeyondTheIconSideLimitAreRefused) {
  TempDir dir;
  // The two-colour map gives one plane, which keeps the expected size below to row bytes times
  // height.
  dir.write("system.map", MAP2);
  // Each side is tried just above the limit and exactly at it. A width of 65536 matters as well
  // because its low 16 bits are 0, so a header field could not hold it.
  const struct {
    int width, height;
    int status;
    std::string err;
  } cases[] = {
      {2001, 2, 1, "ppm picture too large\n"},
      {1, 2001, 1, "ppm picture too large\n"},
      {65536, 1, 1, "ppm picture too large\n"},
      {2000, 2, 0, ""},
      {2, 2000, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    ProgramOptions options;
    options.working_dir = dir.path().string();
    // Every sample is present, so a refusal comes from the size and not from missing data.
    options.input = ppm_p6(c.width, c.height, 255,
                           std::vector<int>(static_cast<std::size_t>(c.width) * c.height * 3, 255));
    const ProgramResult result = run_program({build_path("converter/iconbake")}, options);
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.err, c.err);
    if (c.status == 0) {
      // Makes sure a whole icon header is there before the width is read from it.
      ASSERT_GE(result.out.size(), 78u);
      EXPECT_EQ(be16_at(result.out, IconHeaderLayout::box_width), unsigned(c.width));
      // For 2000 x 2 this is 98 + 250 x 2 = 598 bytes, for 2 x 2000 it is 98 + 2 x 2000 = 4098.
      EXPECT_EQ(result.out.size(), 78u + 20 + row_bytes(c.width) * c.height);
      // The largest icon iconbake writes is one the loader takes.
      dir.write("largest.info", result.out);
      EXPECT_TRUE(IconHandle(icon_load_file(dir.file("largest.info").c_str())));
    } else {
      // The size is refused before the icon header goes out, so not even a partial icon appears.
      EXPECT_EQ(result.out, "");
    }
  }
}

}  // namespace
