/*
 * Runs icondump as a child process on icon files built byte by byte, and compares its exit status,
 * standard output and standard error with expected text or PPM bytes. The byte-writing helpers
 * return strings that are joined with + in file order, so an icon is cut short or damaged simply
 * by leaving out or changing a piece. Inputs go into a temporary directory made by the test itself
 * or in through standard input, so the tests share no files and can run in any order. Picture
 * tests use few pixels and distinct colours, so that a wrong plane, map entry or scaling step
 * changes the expected bytes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/icons/icon_bytes_writer.h"
#include "tests/support/child_process.h"
#include "tests/support/ppm_writer.h"
#include "tests/support/temp_dir.h"

namespace {

std::string icondump() { return build_path("tools/icondump/icondump"); }

// A 2x1 planar image of depth 2 whose pixels have indices 1 and 2.
std::string two_pixel_icon(unsigned plane_mask = 3, unsigned plane_fill = 0) {
  // Each plane's row takes a 16-bit word with the leftmost pixel in the top bit. Plane 0 is
  // 0x8000, so the left pixel gets bit 0 and index 1; plane 1 is 0x4000, so the right pixel gets
  // bit 1 and index 2. Those indices hold for mask 3 with fill 0; another mask moves the plane
  // bits, and the fill supplies bits outside the mask.
  ImageFields img{
      .width = 2, .height = 1, .depth = 2, .plane_mask = plane_mask, .plane_fill = plane_fill};
  return icon_header({}) + image_header(img) + Bytes().bytes({0x80, 0, 0x40, 0}).str();
}

// Turns on the optional parts together, because their order in the file matters: drawer record,
// two images, default tool, tool types, tool window, then six closing bytes. A part read with the
// wrong length would shift the parts behind it and spoil their printed values.
TEST(Icondump, DescribesTheRecord) {
  TempDir dir;
  HeaderFields h{.box_flags = 6,
                 .icon_type = 2,
                 .drawer = true,
                 .default_tool = true,
                 .tool_types = true,
                 .tool_window = true};
  // Image 2 is marked as having no pixel data, so the default-tool text has to be found right
  // after its header. The closing 32-bit and 16-bit values are the ones printed on the drawer
  // lines as drawer flags 0xdeadbeef and view 7.
  std::string file =
      icon_header(h) + drawer_record() + image_block({.plane_mask = 3}) +
      image_block({.width = 1, .height = 1, .depth = 1, .data = false, .plane_mask = 1}) +
      counted_text("sys:tool\x01") + tool_types_block({"FILETYPE=text", "Q\"x"}) +
      counted_text("") + Bytes().u32(0xDEADBEEF).u16(7).str();
  std::string path = dir.write("d.info", file);
  ProgramResult r = run_program({icondump(), path});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The whole text is compared, column padding included. Texts are expected in quotes with awkward
  // characters escaped: byte 1 as \x01, and a quote with a backslash before it. The empty tool
  // window still gets its line, which tells a text that is present but empty from an absent one.
  EXPECT_EQ(r.out,
            "icon file:     " + path + "\n" +
                "type:          2 (drawer)\n"
                "version:       1\n"
                "box:           258 x 772 at -10,20\n"
                "flags:         0x0006 (second image stored)\n"
                "activation:    41121\n"
                "kind:          45233\n"
                "position:      -2147483648,-2\n"
                "image 1:       3 x 2 at -2,3, planar, depth 2, plane mask 0x03, fill 0x00\n"
                "image 2:       1 x 1 at -2,3, planar, depth 1, plane mask 0x01, fill 0x00, no "
                "pixel data\n"
                "default tool:  \"sys:tool\\x01\"\n"
                "tool types:    2\n"
                "  \"FILETYPE=text\"\n"
                "  \"Q\\\"x\"\n"
                "tool window:   \"\"\n"
                "drawer:        window 400 x 100 at 50,-50, min 90 x -40, max 65535 x 65534\n"
                "               flags 0x0240027f, drawer flags 0xdeadbeef, view 7\n"
                "stack size:    1717986918\n");
}

// Colour images take their size from the "FACE" chunk, here 2 x 1, and not from the planar image
// in front of them. The box size follows it too, while the box position -10,20 still comes from
// the header.
TEST(Icondump, DescribesColourImages) {
  TempDir dir;
  std::string chunks =
      face_chunk(2, 1) +
      imag_chunk({.transparent = 1,
                  .colours = 2,
                  .flags = HAS_PALETTE | HAS_TRANSPARENT,
                  .pixels = Bytes().bytes({1, 0}),
                  .palette = "abcdef"}) +
      // Two 1-bit values 1, 0 as one literal: control 1, then bits 10.
      imag_chunk(
          {.flags = 0, .pixel_compression = 1, .bits = 1, .pixels = Bytes().bytes({1, 0x80})});
  // The planar image has to be there even though the colour images replace it in the description,
  // since the container is read from behind the ordinary parts of the icon.
  std::string path = dir.write("c.info", icon_header({}) + image_block({}) + container(chunks));
  ProgramResult r = run_program({icondump(), path});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("box:           2 x 1 at -10,20\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("image 1:       2 x 1 at 0,0, colour, 2 colours, transparent index 1\n"
                       "               pixels raw, 2 bytes; palette raw, 6 bytes\n"),
            std::string::npos)
      << r.out;
  // The header asks for no second planar image, so image 2 exists here only through the second
  // "IMAG" chunk. With flags 0 that chunk has neither a palette nor a transparent index, and both
  // are left out of the line.
  EXPECT_NE(r.out.find("image 2:       2 x 1 at 0,0, colour, no palette\n"
                       "               pixels run-length in 1-bit values, 2 bytes\n"),
            std::string::npos)
      << r.out;
}

// A colour image brings its own palette, so -image works here without -map. The palette has two
// colours: index 1 gives 40 50 60, index 0 gives 10 20 30, and index 5 has none.
TEST(Icondump, ColourImageThroughItsOwnPalette) {
  TempDir dir;
  std::string chunks =
      face_chunk(3, 1) + imag_chunk({.colours = 2,
                                     .pixels = Bytes().bytes({1, 0, 5}),
                                     .palette = Bytes().bytes({10, 20, 30, 40, 50, 60})});
  std::string path = dir.write("c.info", icon_header({}) + image_block({}) + container(chunks));
  ProgramResult r = run_program({icondump(), "-image", "1", path});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, ppm_p6(3, 1, 255, {40, 50, 60, 10, 20, 30, 0, 0, 0}));
  // A pixel without a colour is no failure: it is drawn black, the picture is still written in
  // full with status 0, and only this note on standard error counts such pixels.
  EXPECT_EQ(r.err, "icondump: 1 pixels have colour indices without a colour; drawn black\n");
}

// Entry k of the test map is (k, 2k, 100 - k), k from 0 to 31.
std::string entries(std::initializer_list<unsigned> indices) {
  // The result is the raw samples of a P6 file with maximum 100, one byte each. The largest k, 31,
  // gives 31, 62 and 69, so no sample passes the maximum. Entry 1, for example, is the bytes 1, 2,
  // 99.
  std::string s;
  for (unsigned k : indices)
    s += {static_cast<char>(k), static_cast<char>(2 * k), static_cast<char>(100 - k)};
  return s;
}

// Checks how plane bits, mask and fill make up an index. The first sample of map entry k is k
// itself, so the first byte of each output pixel shows directly which index icondump worked out.
TEST(Icondump, PlanarImageThroughTheColourMap) {
  TempDir dir;
  std::vector<int> map_samples;
  // 32 entries, laid out 8 x 4 in the file, are taken row by row as entries 0 to 31. That covers
  // the highest index used below, 17.
  for (int k = 0; k < 32; ++k) map_samples.insert(map_samples.end(), {k, 2 * k, 100 - k});
  std::string map = dir.write("map.ppm", ppm_p3(8, 4, 100, map_samples));
  // The output keeps the map's maximum of 100, so the samples must come through unscaled.
  const std::string head = "P6\n2 1\n100\n";
  struct Case {
    const char* name;
    std::string icon;
    std::string expected;
  };
  // In the plain case mask 3 sends plane 0 to bit 0 and plane 1 to bit 1, which leaves the indices
  // 1 and 2 as stored. The other two cases change only where the plane bits land and what the fill
  // adds.
  const Case cases[] = {
      {"plain planes", two_pixel_icon(), head + entries({1, 2})},
      // Mask 5: plane 0 gives bit 0, plane 1 gives bit 2, the fill bit 1: indices 3 and 6.
      {"mask and fill", two_pixel_icon(5, 2), head + entries({3, 6})},
      // Mask 0x30 with one plane: plane 0 gives bit 4, bit 5 stays 0 although selected; of the
      // fill 0x21 only bit 0 counts, since bit 5 is under the mask: indices 17 and 1.
      {"more mask bits than planes",
       icon_header({}) +
           image_header(
               {.width = 2, .height = 1, .depth = 1, .plane_mask = 0x30, .plane_fill = 0x21}) +
           Bytes().bytes({0x80, 0}).str(),
       head + entries({17, 1})},
  };
  for (const auto& c : cases) {
    std::string path = dir.write("p.info", c.icon);
    ProgramResult r = run_program({icondump(), "-image", "1", "-map", map, path});
    ASSERT_EQ(r.exit_status, 0) << c.name << r.err;
    EXPECT_EQ(r.out, c.expected) << c.name;
  }
}

// Without -map a planar image takes its colours from system.map in the current directory. The
// child is therefore started inside the temporary directory; elsewhere it would not find the map
// written here.
TEST(Icondump, DefaultMapFromTheWorkingDirectory) {
  TempDir dir;
  dir.write("system.map", ppm_p6(3, 1, 255, {0, 0, 0, 255, 255, 255, 9, 8, 7}));
  std::string path = dir.write("p.info", two_pixel_icon());
  ProgramOptions options;
  options.working_dir = dir.path().string();
  ProgramResult r = run_program({icondump(), "-image", "1", path}, options);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // Indices 1 and 2 pick the second and third map entries, white and 9 8 7. Entry 0 is not used,
  // so an index that is off by one would show.
  EXPECT_EQ(r.out, ppm_p6(2, 1, 255, {255, 255, 255, 9, 8, 7}));
}

// A map name of "-" means standard input. The maximum of 200 has to reappear in the output, as
// maps with one byte per sample are not rescaled.
TEST(Icondump, MapFromStandardInput) {
  TempDir dir;
  std::string path = dir.write("p.info", two_pixel_icon());
  ProgramOptions options;
  options.input = ppm_p6(3, 1, 200, {0, 0, 0, 1, 2, 3, 4, 5, 6});
  ProgramResult r = run_program({icondump(), "-image", "1", "-map", "-", path}, options);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, ppm_p6(2, 1, 200, {1, 2, 3, 4, 5, 6}));
}

TEST(Icondump, WideMapIsScaledTo255) {
  TempDir dir;
  std::string path = dir.write("p.info", two_pixel_icon());
  // Two bytes per sample: entry 1 is (1000, 500, 0), entry 2 is (2, 4, 6) of 1000.
  std::string map = dir.write("wide.ppm", ppm_p6(3, 1, 1000, {0, 0, 0, 1000, 500, 0, 2, 4, 6}));
  ProgramResult r = run_program({icondump(), "-image", "1", "-map", map, path});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // Samples are scaled by 255/1000 and rounded to the nearest value: 500 gives 127.5 and so 128, 2
  // gives 0.51 and so 1, 4 gives 1.02 and so 1, 6 gives 1.53 and so 2. Cutting off the fraction
  // instead would give 127 and 0 1 1.
  EXPECT_EQ(r.out, ppm_p6(2, 1, 255, {255, 128, 0, 1, 1, 2}));
}

// Two kinds of failure are told apart. A wrong command line gets the reason followed by the usage
// text, while a file that cannot be used gets one line with its name and the reason. Both end with
// status 1 and leave standard output empty.
TEST(Icondump, Failures) {
  TempDir dir;
  std::string good = dir.write("g.info", two_pixel_icon());
  std::string nodata = dir.write("n.info", icon_header({}) + image_header({.data = false}));
  std::string bad = dir.write("b.info", "not an icon");
  std::string map = dir.write("m.ppm", ppm_p6(1, 1, 255, {1, 2, 3}));
  // A greymap header, P5, is well formed but is not a colour map, so it has to be refused by its
  // type.
  std::string badmap = dir.write("bad.ppm", "P5 1 1 255\n\x01");
  // A FIFO as the map is refused at once, not waited on for a writer.
  const std::string fifo = dir.file("fifo.ppm");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string usage =
      "usage:  icondump [-ascii] [-image 1|2] [-map mapfile] file.info\n"
      "        icondump --help | --version\n";
  auto refused = [&](const std::string& why) { return "icondump: " + why + "\n" + usage; };
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The -map, -ascii case has valid options and fails only for want of an icon, which shows that
  // -map is accepted together with -ascii. The -map case without either option is refused although
  // both its files are good.
  const Case cases[] = {
      {{}, refused("no icon file given")},
      {{"-image", "3", good}, refused("-image: 3 is not 1 or 2")},
      {{"-image"}, refused("-image needs a value")},
      {{"-map", map, good}, refused("-map is for -image and -ascii")},
      {{"-x", good}, refused("unknown option -x")},
      {{good, good}, refused("one icon file at a time")},
      {{"-map", map, "-ascii"}, refused("no icon file given")},
      {{bad}, "icondump: " + bad + ": not an icon file: bad magic\n"},
      {{dir.file("none.info")},
       "icondump: " + dir.file("none.info") + ": No such file or directory\n"},
      {{dir.path().string()}, "icondump: " + dir.path().string() + ": not a regular file\n"},
      {{"-image", "2", good}, "icondump: " + good + ": has no image 2\n"},
      {{"-image", "1", nodata}, "icondump: " + nodata + ": image 1 holds no pixels\n"},
      {{"-image", "1", "-map", dir.file("nomap"), good},
       "icondump: " + dir.file("nomap") + ": No such file or directory\n"},
      {{"-image", "1", "-map", badmap, good}, "icondump: " + badmap + ": not a PPM colour map\n"},
      {{"-image", "1", "-map", fifo, good}, "icondump: " + fifo + ": not a regular file\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{icondump()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProgramResult r = run_program(argv);
    EXPECT_EQ(r.exit_status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "") << c.err;
  }
  // An index the map has no colour for is drawn black, with a note.
  ProgramResult r = run_program({icondump(), "-image", "1", "-map", map, good});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, ppm_p6(2, 1, 255, {0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(r.err, "icondump: 2 pixels have colour indices without a colour; drawn black\n");
}

// Output that cannot be written must end in status 1 and a message, whether the error turns up
// during printing or only when the buffer is flushed at the end. Both sinks are tried with the
// description, a small picture, a large picture and the text drawing.
TEST(Icondump, AFailedWriteIsReported) {
  TempDir dir;
  std::string path = dir.write("p.info", two_pixel_icon());
  std::string map = dir.write("m.ppm", ppm_p6(3, 1, 255, {0, 0, 0, 1, 2, 3, 4, 5, 6}));
  struct Case {
    const char* redirect;
    const char* error;
  };
  // Writes to /dev/full fail with "No space left on device"; ">&-" starts the program with
  // standard output closed, so writes fail with "Bad file descriptor".
  const Case sinks[] = {{">/dev/full", "No space left on device"}, {">&-", "Bad file descriptor"}};
  // A picture larger than the output's buffer is written while it is printed, not at the end.
  ImageFields large{.width = 128, .height = 64, .depth = 2};
  std::string big = dir.write("big.info", icon_header({}) + image_block(large));
  // Two planes can form the indices 0 to 3, so the large image needs a map of four entries. With
  // fewer, the note about missing colours would join the expected message on standard error.
  std::string map4 = dir.write("m4.ppm", ppm_p6(4, 1, 255, {0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  const std::vector<std::vector<std::string>> modes = {{path},
                                                       {"-image", "1", "-map", map, path},
                                                       {"-image", "1", "-map", map4, big},
                                                       {"-ascii", "-map", map4, big}};
  for (const auto& sink : sinks) {
    for (const auto& args : modes) {
      // The shell only sets up the redirection. The argument after the script becomes $0, the
      // icondump path, and the rest become "$@", quoted so that paths stay whole. Because of exec
      // the status seen is that of icondump and not of a shell around it.
      std::vector<std::string> argv{"/bin/sh", "-c",
                                    std::string("exec \"$0\" \"$@\" ") + sink.redirect, icondump()};
      argv.insert(argv.end(), args.begin(), args.end());
      ProgramResult r = run_program(argv);
      EXPECT_EQ(r.exit_status, 1) << sink.redirect << " " << args.front() << " " << args.back();
      EXPECT_EQ(r.err, std::string("icondump: standard output: ") + sink.error + "\n")
          << sink.redirect << " " << args.front() << " " << args.back();
    }
  }
}

// Each way a file can fail to load, and what icondump says about it: the first block at fault.
TEST(Icondump, SaysWhyAFileDoesNotLoad) {
  TempDir dir;
  HeaderFields h;
  HeaderFields drawer{.drawer = true};
  // Box flag 2 by itself makes the loader expect a second image.
  HeaderFields two{.box_flags = 2};
  HeaderFields tool{.default_tool = true};
  HeaderFields types{.tool_types = true};
  HeaderFields window{.tool_window = true};
  std::string image = image_block({});
  std::string header = icon_header(h);
  struct Case {
    const char* name;
    std::string file;
    std::string reason;
  };
  // The cases follow the order of the parts in the file. The magic is judged before the length, so
  // the 11-byte PPM is foreign, not truncated. Sizes are judged before the data they describe: an
  // image header of width 2100 or a text length of 0x100001 with nothing behind it gives the limit
  // message, not a truncation. The tool-type count word is four times the number of entries plus
  // one, so 12 announces two entries; one is complete, and the two bytes left are too few for the
  // next length.
  const Case cases[] = {
      {"empty", "", "not an icon file: empty"},
      {"short and foreign", "P6\n1 1\n255\n", "not an icon file: bad magic"},
      {"short header", header.substr(0, 40), "truncated in the header (40 of 78 bytes)"},
      {"bad magic", icon_header({.magic = 0xE311}) + image, "not an icon file: bad magic"},
      {"drawer cut short", icon_header(drawer) + drawer_record().substr(0, 55),
       "truncated in the drawer record"},
      {"no image", header, "truncated in the header of image 1"},
      {"too wide", header + image_header({.width = 2100}),
       "image 1 is 2100 pixels wide; icons hold at most 2000"},
      {"no width", header + image_header({.width = 0}),
       "image 1 is 0 pixels wide; icons hold at least 1"},
      {"too tall", header + image_header({.height = 2001}),
       "image 1 is 2001 pixels tall; icons hold at most 2000"},
      {"too deep", header + image_header({.depth = 9}), "image 1 has 9 planes; icons hold 1 to 8"},
      {"second image missing", icon_header(two) + image, "truncated in the header of image 2"},
      {"second image flat", icon_header(two) + image + image_header({.depth = 0}),
       "image 2 has 0 planes; icons hold 1 to 8"},
      {"default tool missing", icon_header(tool) + image, "truncated in the default-tool text"},
      {"default tool too long", icon_header(tool) + image + Bytes().u32(0x100001).str(),
       "the default-tool text is 1048577 bytes long; icons hold at most 1048576"},
      {"tool types missing", icon_header(types) + image, "truncated in the tool-type list"},
      {"tool types too many", icon_header(types) + image + Bytes().u32(0x400004).str(),
       "the tool-type count word is 4194308; icons hold at most 4194307"},
      {"tool type cut short",
       icon_header(types) + image + Bytes().u32(12).raw(counted_text("A=1")).u16(0).str(),
       "truncated in tool type 2"},
      {"tool type too long", icon_header(types) + image + Bytes().u32(8).u32(0x200000).str(),
       "tool type 1 is 2097152 bytes long; icons hold at most 1048576"},
      {"tool window missing", icon_header(window) + image, "truncated in the tool-window text"},
      {"first fault wins", icon_header(tool) + image_header({.width = 2100}),
       "image 1 is 2100 pixels wide; icons hold at most 2000"},
  };
  for (const auto& c : cases) {
    std::string path = dir.write("f.info", c.file);
    ProgramResult r = run_program({icondump(), path});
    EXPECT_EQ(r.exit_status, 1) << c.name;
    EXPECT_EQ(r.err, "icondump: " + path + ": " + c.reason + "\n") << c.name;
    EXPECT_EQ(r.out, "") << c.name;
  }
}

// Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
// does here. The timeout turns such a hang into a failed check instead of a stuck test run.
TEST(Icondump, AFifoIsRefusedWithoutWaitingForAWriter) {
  TempDir dir;
  std::string fifo = dir.file("f.info");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ProgramOptions options;
  options.timeout = std::chrono::milliseconds(10000);
  ProgramResult r = run_program({icondump(), fifo}, options);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "icondump: " + fifo + ": not a regular file\n");
}

// An icon name of "-" reads standard input, and messages then say "standard input" where the path
// would stand.
TEST(Icondump, ReadsTheIconFromStandardInput) {
  TempDir dir;
  std::string map = dir.write("m.ppm", ppm_p6(3, 1, 255, {0, 0, 0, 1, 2, 3, 4, 5, 6}));
  ProgramOptions options;
  options.input = two_pixel_icon();
  ProgramResult described = run_program({icondump(), "-"}, options);
  ASSERT_EQ(described.exit_status, 0) << described.err;
  // A search from the back limited to position 0 can only match at the start, so this checks that
  // the output begins with these two lines.
  EXPECT_EQ(described.out.rfind("icon file:     standard input\ntype:          4 (project)\n", 0),
            0u)
      << described.out;
  ProgramResult picture = run_program({icondump(), "-image", "1", "-map", map, "-"}, options);
  ASSERT_EQ(picture.exit_status, 0) << picture.err;
  EXPECT_EQ(picture.out, ppm_p6(2, 1, 255, {1, 2, 3, 4, 5, 6}));
  options.input = "not an icon";
  ProgramResult bad = run_program({icondump(), "-"}, options);
  EXPECT_EQ(bad.exit_status, 1);
  EXPECT_EQ(bad.err, "icondump: standard input: not an icon file: bad magic\n");
  options.input = two_pixel_icon();
  // Standard input can be read through only once, so icon and map cannot both be "-". This is
  // refused without the usage text.
  ProgramResult both = run_program({icondump(), "-image", "1", "-map", "-", "-"}, options);
  EXPECT_EQ(both.exit_status, 1);
  EXPECT_EQ(both.err,
            "icondump: the icon and the colour map cannot both come from standard input\n");
}

// iconbake takes a sample above the map's maximum as the maximum; so does icondump.
TEST(Icondump, MapSamplesAboveTheMaximumAreTakenAsTheMaximum) {
  TempDir dir;
  std::string path = dir.write("p.info", two_pixel_icon());
  struct Case {
    const char* name;
    std::string map;
    std::string expected;
  };
  // With maximum 7 the samples 8, 9 and 300 become 7 and the smaller ones stay. In the raw case
  // 200, 101 and 255 become 100.
  const Case cases[] = {
      {"plain", ppm_p3(3, 1, 7, {0, 0, 0, 8, 0, 9, 1, 2, 300}),
       ppm_p6(2, 1, 7, {7, 0, 7, 1, 2, 7})},
      {"raw", ppm_p6(3, 1, 100, {0, 0, 0, 200, 100, 101, 1, 255, 3}),
       ppm_p6(2, 1, 100, {100, 100, 100, 1, 100, 3})},
  };
  for (const auto& c : cases) {
    std::string map = dir.write("m.ppm", c.map);
    ProgramResult r = run_program({icondump(), "-image", "1", "-map", map, path});
    ASSERT_EQ(r.exit_status, 0) << c.name << r.err;
    EXPECT_EQ(r.out, c.expected) << c.name;
    // The same map is accepted by iconbake.
    std::string picture = dir.write("pic.ppm", ppm_p6(1, 1, 255, {0, 0, 0}));
    ProgramResult baked = run_program({build_path("converter/iconbake"), "-map", map, picture});
    EXPECT_EQ(baked.exit_status, 0) << c.name << baked.err;
  }
}

TEST(Icondump, DrawsAnImageAsText) {
  TempDir dir;
  std::string map = dir.write("m.ppm", ppm_p6(2, 1, 255, {0xaa, 0xbb, 0xcc, 0, 0, 0}));
  // 3 x 2 of depth 2, rows 1 0 2 / 2 2 1: index 2 has no colour in the two-entry map.
  std::string planar =
      dir.write("p.info", icon_header({}) + image_header({.width = 3, .height = 2, .depth = 2}) +
                              Bytes().bytes({0x80, 0, 0x20, 0, 0x20, 0, 0xC0, 0}).str());
  ProgramResult r = run_program({icondump(), "-ascii", "-map", map, planar});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // Characters are handed out in the order in which indices first appear, reading row by row: 1
  // gets the dot, 0 the hash, 2 the at sign. The legend follows the same order, and an index
  // beyond the map is listed as having no colour.
  EXPECT_EQ(r.out,
            ".#@\n"
            "@@.\n"
            "\n"
            ".  index   1  #000000\n"
            "#  index   0  #aabbcc\n"
            "@  index   2  no colour\n");
  // Both colour images have the one size of the "FACE" before them; each its own palette.
  std::string chunks = imag_chunk({.colours = 2,
                                   .pixels = Bytes().bytes({1, 1, 0}),
                                   .palette = Bytes().bytes({1, 2, 3, 0xff, 0x80, 0})});
  std::string colour = dir.write(
      "c.info", icon_header({.box_flags = 2}) + image_block({}) + image_block({}) +
                    container(face_chunk(3, 1) +
                              imag_chunk({.pixels = "\x00\x00\x00", .palette = "abc"}) + chunks));
  // No -map is given, as the colours come from the palette of the second "IMAG": index 1 is ff8000
  // and index 0 is 010203. The first image has a different palette, so mixing up the two would
  // change the legend.
  ProgramResult second = run_program({icondump(), "-ascii", "-image", "2", colour});
  ASSERT_EQ(second.exit_status, 0) << second.err;
  EXPECT_EQ(second.out,
            "..#\n"
            "\n"
            ".  index   1  #ff8000\n"
            "#  index   0  #010203\n");
}

}  // namespace
