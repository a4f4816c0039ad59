/*
 * Checks how icon files are decoded, which damage makes a load fail and which is tolerated. The
 * tests assemble files as byte strings from field structs and mostly hand them to load_bytes,
 * which loads them through a temporary file. Default values serve as marks: a box width of 0x0102
 * and an image depth of 2 still standing after a load show that a trailing container was not
 * applied. Several container tests feed the loader through a pipe instead, with a thread writing
 * while the test thread reads.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "formats/icon/icon_loader.h"
#include "tests/icons/icon_bytes_writer.h"
#include "tests/icons/icon_test_util.h"

namespace {

// A header and one image, all that a load needs. By default no optional block follows, so a
// container may be appended directly.
std::string one_image_file(HeaderFields h = {}, ImageFields img = {}) {
  return icon_header(h) + image_block(img);
}

// Counts directory entries, so the result also takes in ".", ".." and the descriptor that opendir
// itself holds. These are the same on each call, which makes only the difference between two calls
// meaningful.
int open_descriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (readdir(d)) ++n;
  closedir(d);
  return n;
}

TEST(IconLoader, DecodesEveryFieldFromItsOffset) {
  HeaderFields h;
  // Bit 1 of the box flags announces a second image, so 6 (binary 110) makes the loader expect two
  // image blocks.
  h.box_flags = 6;
  h.icon_type = 2;
  h.drawer = true;
  h.default_tool = h.tool_types = h.tool_window = true;
  ImageFields first{.width = 17, .height = 2, .depth = 3, .plane_mask = 0x0B, .plane_fill = 0xF4};
  ImageFields second{.width = 1, .height = 1, .depth = 1, .byte = 0x80};
  // Blocks are found by their order alone: header, drawer record, images, default tool, tool
  // types, tool window, then six bytes of drawer flags and view. An announced block that is left
  // out shifts everything behind it.
  std::string file = icon_header(h) + drawer_record() + image_block(first) + image_block(second) +
                     counted_text("tool") + tool_types_block({"A=1", "B"}) + counted_text("win") +
                     Bytes().u32(0xDEADBEEF).u16(0x1234).str();
  IconHandle icon = load_bytes(file);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->magic, 0xE310);
  EXPECT_EQ(icon->version, 1);
  EXPECT_EQ(icon->next_ref, 0x11111111u);
  EXPECT_EQ(icon->box_left, -10);
  EXPECT_EQ(icon->box_top, 20);
  EXPECT_EQ(icon->box_width, 0x0102);
  EXPECT_EQ(icon->box_height, 0x0304);
  EXPECT_EQ(icon->box_flags, 6);
  EXPECT_EQ(icon->box_activation, 0xA0A1);
  EXPECT_EQ(icon->box_kind, 0xB0B1);
  EXPECT_EQ(icon->text_ref, 0x22222222u);
  EXPECT_EQ(icon->exclude_mask, 0x33333333u);
  EXPECT_EQ(icon->special_ref, 0x44444444u);
  EXPECT_EQ(icon->box_id, 0xC0C1);
  EXPECT_EQ(icon->user_data, 0x55555555u);
  EXPECT_EQ(icon->icon_type, 2);
  EXPECT_EQ(icon->position_x, INT32_MIN);
  EXPECT_EQ(icon->position_y, -2);
  EXPECT_EQ(icon->stack_size, 0x66666666u);

  ASSERT_TRUE(icon->drawer);
  const DrawerRecord& d = *icon->drawer;
  EXPECT_EQ(d.win_left, 50);
  EXPECT_EQ(d.win_top, -50);
  EXPECT_EQ(d.win_width, 400);
  EXPECT_EQ(d.win_height, 100);
  EXPECT_EQ(d.pen_a, 0xFE);
  EXPECT_EQ(d.pen_b, 0x7F);
  EXPECT_EQ(d.event_flags, 0x01020304u);
  EXPECT_EQ(d.window_flags, 0x0240027Fu);
  EXPECT_EQ(d.window_ref_1, 1u);
  EXPECT_EQ(d.window_ref_3, PRESENT_MARK);
  EXPECT_EQ(d.window_ref_5, 5u);
  EXPECT_EQ(d.win_min_width, 90);
  EXPECT_EQ(d.win_min_height, -40);
  EXPECT_EQ(d.win_max_width, 0xFFFF);
  EXPECT_EQ(d.win_max_height, 0xFFFE);
  EXPECT_EQ(d.window_kind, 3);
  EXPECT_EQ(d.drawer_x, -100);
  EXPECT_EQ(d.drawer_y, 200);
  EXPECT_EQ(d.drawer_flags, 0xDEADBEEFu);
  EXPECT_EQ(d.drawer_view, 0x1234);

  const IconImage& a = *icon->image;
  EXPECT_EQ(a.img_left, -2);
  EXPECT_EQ(a.img_top, 3);
  EXPECT_EQ(a.img_width, 17);
  EXPECT_EQ(a.img_height, 2);
  EXPECT_EQ(a.img_depth, 3);
  EXPECT_EQ(a.plane_mask, 0x0B);
  EXPECT_EQ(a.plane_fill, 0xF4);
  EXPECT_EQ(a.next_image_ref, 0x77777777u);
  ASSERT_EQ(a.img_data, reinterpret_cast<const unsigned char*>(&a + 1));  // one allocation
  // Rows are padded to whole 16-bit words: 17 pixels take two words, or 4 bytes, so 2 rows in 3
  // planes make 24 bytes. The fixture numbers them from 1, so a skipped or repeated byte shows.
  for (int i = 0; i < 4 * 2 * 3; ++i) EXPECT_EQ(a.img_data[i], i + 1) << i;
  ASSERT_TRUE(icon->select_image);
  EXPECT_EQ(icon->select_image->img_width, 1);
  EXPECT_EQ(icon->select_image->img_data[0], 0x80);

  EXPECT_STREQ(icon->default_tool, "tool");
  ASSERT_TRUE(icon->tool_types);
  EXPECT_STREQ(icon->tool_types[0], "A=1");
  EXPECT_STREQ(icon->tool_types[1], "B");
  EXPECT_EQ(icon->tool_types[2], nullptr);
  EXPECT_STREQ(icon->tool_window, "win");
}

TEST(IconLoader, VersionZeroReadsNoExtensionAndNoContainer) {
  HeaderFields h{.version = 0, .drawer = true};
  // In version 1 this tail would be six bytes of drawer extension and a container asking for a 48
  // x 40 box. In version 0 both must stay unread, so the drawer fields remain 0 and the box width
  // keeps the header's 0x0102.
  std::string tail = Bytes().u32(0xDEADBEEF).u16(0x1234).str() + container(face_chunk(48, 40));
  IconHandle icon = load_bytes(icon_header(h) + drawer_record() + image_block({}) + tail);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->drawer->drawer_flags, 0u);
  EXPECT_EQ(icon->drawer->drawer_view, 0);
  EXPECT_EQ(icon->box_width, 0x0102);
  EXPECT_EQ(icon->image->img_depth, 2);

  // The same container right after the last block of a version 1 file is applied.
  h.drawer = false;
  h.version = 1;
  IconHandle v1 = load_bytes(icon_header(h) + image_block({}) + container(face_chunk(48, 40)));
  ASSERT_TRUE(v1);
  EXPECT_EQ(v1->box_width, 48);
}

TEST(IconLoader, EndingAfterTheLastBlockLoads) {
  // Version 1 with a drawer may still end before the extension: its two fields are then 0 and the
  // load succeeds.
  HeaderFields h{.drawer = true};
  IconHandle icon = load_bytes(icon_header(h) + drawer_record() + image_block({}));
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->drawer->drawer_flags, 0u);
  EXPECT_EQ(icon->drawer->drawer_view, 0);
  EXPECT_EQ(icon->select_image, nullptr);  // box_flags 5: bits 0 and 2 mean nothing
}

TEST(IconLoader, ImageWithoutDataIsFollowedDirectlyByTheNextBlock) {
  HeaderFields h{.box_flags = 2};
  // This image header states a size but no plane bytes follow. Were the loader to read the bytes
  // that size implies, it would take the second image's header for plane data.
  ImageFields empty{.data = false};
  ImageFields second{.width = 16, .height = 1, .depth = 1, .byte = 0xA5};
  IconHandle icon = load_bytes(icon_header(h) + image_block(empty) + image_block(second));
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->image->img_data, nullptr);
  EXPECT_EQ(icon->image->img_width, 3);
  ASSERT_TRUE(icon->select_image);
  EXPECT_EQ(icon->select_image->img_width, 16);
  EXPECT_EQ(icon->select_image->img_data[1], 0xA5);
}

struct FailingFile {
  const char* name;
  std::string bytes;
};

// Collects files whose load must return null. The limits pair up with the tests further down: 2000
// pixels a side and depth 8 load, 2001 and 9 do not; a text length of 0x100000 is accepted,
// 0x100001 is refused.
std::vector<FailingFile> failing_files() {
  std::string good = one_image_file();
  auto with_image = [](ImageFields s) { return one_image_file({}, s); };
  HeaderFields tools{.tool_types = true};
  HeaderFields text{.default_tool = true};
  HeaderFields window{.tool_window = true};
  HeaderFields drawer{.drawer = true};
  // Where data is missing decides the outcome. A cut header or record fails the load, as does a
  // tool types word of 12, which stands for two entries, when only one follows. Plane bytes or
  // text bytes that are cut short are absent from this list because those loads succeed.
  return {
      {"empty file", ""},
      {"short header", good.substr(0, ICON_HEADER_SIZE - 1)},
      {"wrong magic", one_image_file({.magic = 0xE311})},
      {"byte-swapped magic", one_image_file({.magic = 0x10E3})},
      {"header only", good.substr(0, ICON_HEADER_SIZE)},
      {"short image header", good.substr(0, ICON_HEADER_SIZE + IMAGE_HEADER_SIZE - 1)},
      {"flag bit 1 without a second image", one_image_file({.box_flags = 2})},
      {"width 0", with_image({.width = 0})},
      {"width 2001", with_image({.width = 2001, .height = 1, .depth = 1})},
      {"height 2001", with_image({.width = 1, .height = 2001, .depth = 1})},
      {"depth 0", with_image({.depth = 0})},
      {"depth 9", with_image({.depth = 9})},
      {"short drawer record", icon_header(drawer) + drawer_record().substr(0, 55)},
      {"drawer record missing, image read from its bytes", icon_header(drawer) + image_block({})},
      {"tool types word 0x400004",
       icon_header(tools) + image_block({}) + Bytes().u32(0x400004).str()},
      {"tool types entry missing",
       icon_header(tools) + image_block({}) + Bytes().u32(12).str() + counted_text("x")},
      {"tool types word cut short", icon_header(tools) + image_block({}) + "\0\0"},
      {"default tool length 0x100001",
       icon_header(text) + image_block({}) + Bytes().u32(0x100001).fill(16, 'a').str()},
      {"default tool length missing", icon_header(text) + image_block({})},
      {"tool window length 0xFFFFFFFF",
       icon_header(window) + image_block({}) + Bytes().u32(0xFFFFFFFF).str()},
      // A failure early on still fails the load although everything after it reads well.
      {"bad first image, good rest",
       icon_header({.default_tool = true}) + image_block({.depth = 9}) + counted_text("ok")},
  };
}

TEST(IconLoader, FailingFilesGiveNoneAndLeaveNoDescriptorOpen) {
  for (const auto& f : failing_files()) {
    TempDir dir;
    std::string path = dir.write("bad.info", f.bytes);
    // Taken after the fixture is written, so that only descriptors left by the load itself can
    // change the count.
    int before = open_descriptors();
    IconRecord* icon = icon_load_file(path.c_str());
    EXPECT_EQ(icon, nullptr) << f.name;
    if (icon) icon_free(icon);
    EXPECT_EQ(open_descriptors(), before) << f.name;
  }
}

TEST(IconLoader, MissingFileGivesNone) {
  TempDir dir;
  EXPECT_EQ(icon_load_file(dir.file("absent.info").c_str()), nullptr);
  EXPECT_EQ(icon_load(dir.file("absent").c_str()), nullptr);
}

TEST(IconLoader, LoadAppendsTheInfoEnding) {
  TempDir dir;
  std::string long_name(200, 'n');
  dir.write(long_name + ".info", one_image_file());
  IconHandle icon(icon_load(dir.file(long_name).c_str()));
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->image->img_width, 3);
}

TEST(IconLoader, ToolTypeCountWords) {
  struct Case {
    std::uint32_t word;
    int entries;
  };
  // The word stands for word / 4 - 1 entries, and never fewer than none: 8 gives 1, 11 is rounded
  // down and also gives 1, 12 gives 2, while 0 and 4 both give an empty list.
  for (Case c : {Case{0, 0}, Case{4, 0}, Case{7, 0}, Case{8, 1}, Case{11, 1}, Case{12, 2}}) {
    Bytes list;
    list.u32(c.word);
    for (int i = 0; i < c.entries; ++i) list.raw(counted_text(i == 0 ? "FILETYPE=text" : "X"));
    // A default-tool-like text after the list shows that exactly the entries were consumed.
    std::string file = icon_header({.tool_types = true, .tool_window = true}) + image_block({}) +
                       list.str() + counted_text("after");
    IconHandle icon = load_bytes(file);
    ASSERT_TRUE(icon) << c.word;
    // A list without entries is still allocated and holds just its closing null pointer.
    ASSERT_TRUE(icon->tool_types) << c.word;
    for (int i = 0; i < c.entries; ++i) EXPECT_NE(icon->tool_types[i], nullptr) << c.word;
    EXPECT_EQ(icon->tool_types[c.entries], nullptr) << c.word;
    EXPECT_STREQ(icon->tool_window, "after") << c.word;
  }
}

TEST(IconLoader, TextsAlwaysEndInsideTheirAllocation) {
  struct Case {
    const char* name;
    std::string block;
    std::string expected;
  };
  // The stored length counts a closing zero byte, but neither that byte nor the full length is
  // relied on. With length 10 and only "abc" left in the file, the text is those three bytes,
  // ended by the loader.
  const Case cases[] = {
      {"length 1", Bytes().u32(1).u8(0), ""},
      {"length 0", Bytes().u32(0), ""},
      {"no stored zero byte", Bytes().u32(3).raw("abc"), "abc"},
      {"cut short", Bytes().u32(10).raw("abc"), "abc"},
      {"longest allowed, cut short", Bytes().u32(0x100000).raw("xy"), "xy"},
  };
  for (const auto& c : cases) {
    IconHandle icon = load_bytes(icon_header({.default_tool = true}) + image_block({}) + c.block);
    ASSERT_TRUE(icon) << c.name;
    ASSERT_TRUE(icon->default_tool) << c.name;
    EXPECT_EQ(std::string(icon->default_tool), c.expected) << c.name;
  }
}

TEST(IconLoader, PlaneBytesThatNeverArriveAreCleared) {
  ImageFields img{.width = 16, .height = 4, .depth = 1, .byte = 0xFF};
  std::string file = one_image_file({}, img);
  // 16 x 4 pixels at depth 1 need 2 * 4 = 8 plane bytes. Removing 3 leaves indexes 0 to 4 from the
  // file; 5 to 7 have to read as 0 and not as leftover memory.
  file.resize(file.size() - 3);
  IconHandle icon = load_bytes(file);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->image->img_data[4], 0xFF);
  EXPECT_EQ(icon->image->img_data[5], 0);
  EXPECT_EQ(icon->image->img_data[7], 0);
}

TEST(IconLoader, LargestImageLoads) {
  ImageFields img{.width = 2000, .height = 2000, .depth = 8, .byte = 0x5A};
  IconHandle icon = load_bytes(one_image_file({}, img));
  ASSERT_TRUE(icon);
  // 2000 pixels need 125 words, or 250 bytes, a row; 250 * 2000 * 8 = 4000000 bytes, so this is
  // the last one.
  EXPECT_EQ(icon->image->img_data[4000000 - 1], 0x5A);
}

TEST(IconLoader, BrokenContainersAreIgnored) {
  std::string base = one_image_file();
  // The size field counts the four bytes of the type and the payload, so a FACE chunk of 14 bytes
  // gives 18. A size of 4 leaves no room for a chunk, and 0xFFFFFFF0 is -16 as a signed number.
  // The chunk would set a 9 x 9 box if it were applied.
  const std::pair<const char*, std::string> cases[] = {
      {"size 4", Bytes().raw("FORM").u32(4).raw("ICON").raw(face_chunk(9, 9)).str()},
      {"negative size",
       Bytes().raw("FORM").u32(0xFFFFFFF0).raw("ICON").raw(face_chunk(9, 9)).str()},
      {"size beyond the file",
       Bytes().raw("FORM").u32(0x7FFFFFFF).raw("ICON").raw(face_chunk(9, 9)).str()},
      {"payload one byte short", container(face_chunk(9, 9)).substr(0, 12 + 13)},
      {"wrong mark", Bytes().raw("FORN").u32(18).raw("ICON").raw(face_chunk(9, 9)).str()},
      {"wrong type", Bytes().raw("FORM").u32(18).raw("ICOM").raw(face_chunk(9, 9)).str()},
      {"mark cut short", "FOR"},
  };
  for (const auto& [name, tail] : cases) {
    IconHandle icon = load_bytes(base + tail);
    ASSERT_TRUE(icon) << name;
    EXPECT_EQ(icon->box_width, 0x0102) << name;
    EXPECT_EQ(icon->image->img_depth, 2) << name;
  }
}

TEST(IconLoader, ContainerIsReadFromAStreamThatCannotSeek) {
  std::string file = one_image_file() + container(face_chunk(30, 20));
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < file.size()) {
      ssize_t n = write(fds[1], file.data() + done, file.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // Without this close the reading end would never see the end of the file.
    close(fds[1]);
  });
  std::FILE* in = fdopen(fds[0], "rb");
  IconHandle icon(icon_load_stream(in));
  std::fclose(in);
  writer.join();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->box_width, 30);
  EXPECT_EQ(icon->box_height, 20);
}

// A container of `payload` bytes: a FACE of 30 x 20, a filler chunk, and at its very end a FACE
// of 40 x 40 that lies beyond the part of the container the loader holds.
std::string big_container_head(std::size_t payload) {
  // What remains after the first FACE, the filler chunk's 8-byte header and the last FACE: for 2
  // MiB, 2097152 - 14 - 8 - 14 = 2097116. The returned head stops after the filler's header, so
  // the caller must supply exactly this many bytes and then the last FACE.
  std::size_t filler = payload - face_chunk(30, 20).size() - 8 - face_chunk(40, 40).size();
  return Bytes()
      .raw("FORM")
      .u32(static_cast<std::uint32_t>(payload + 4))
      .raw("ICON")
      .raw(face_chunk(30, 20))
      .raw("JUNK")
      .u32(static_cast<std::uint32_t>(filler))
      .str();
}

long peak_rss_kib() {
  // Linux reports this peak in KiB, and it never falls, so a difference of two readings shows only
  // how far the peak was pushed up between them.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

TEST(IconLoader, OnlyTheFirstMebibyteOfAContainerIsHeld) {
  constexpr std::size_t payload = 2 << 20;
  std::string head = big_container_head(payload);
  std::size_t filler = payload - face_chunk(30, 20).size() - 8 - face_chunk(40, 40).size();
  std::string file = one_image_file() + head + std::string(filler, '\0') + face_chunk(40, 40);
  IconHandle icon = load_bytes(file);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->box_width, 30);
  EXPECT_EQ(icon->box_height, 20);
}

// Streams the file head, `zeros` zero bytes and the tail through a pipe and loads it from there.
struct PipeLoad {
  IconHandle icon;
  bool at_end = false;  // the loader read the stream through to its end
  long rss_growth_kib = 0;
};

PipeLoad load_through_pipe(const std::string& head, std::size_t zeros, const std::string& tail) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    auto put = [&](const char* p, std::size_t n) {
      while (n > 0) {
        ssize_t w = write(fds[1], p, n);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
      }
      return true;
    };
    // The zeros go out in pieces from one 64 KiB block; a filler string of full size in this
    // process would itself raise the peak that is being measured.
    static const std::string block(1 << 16, '\0');
    bool ok = put(head.data(), head.size());
    for (std::size_t left = zeros; ok && left > 0;) {
      std::size_t n = left < block.size() ? left : block.size();
      ok = put(block.data(), n);
      left -= n;
    }
    if (ok) put(tail.data(), tail.size());
    // Runs after a failed write as well, since a reader waiting on an open pipe would hang.
    close(fds[1]);
  });
  PipeLoad result;
  std::FILE* in = fdopen(fds[0], "rb");
  long before = peak_rss_kib();
  result.icon.reset(icon_load_stream(in));
  result.rss_growth_kib = peak_rss_kib() - before;
  // One more read tells whether anything was left; feof rules out a read error, which also returns
  // EOF.
  result.at_end = std::fgetc(in) == EOF && std::feof(in);
  std::fclose(in);
  writer.join();
  return result;
}

TEST(IconLoader, AHugeContainerThroughAPipeIsReadThroughNotHeld) {
  constexpr std::size_t payload = std::size_t{128} << 20;
  std::size_t filler = payload - face_chunk(30, 20).size() - 8 - face_chunk(40, 40).size();
  PipeLoad r =
      load_through_pipe(one_image_file() + big_container_head(payload), filler, face_chunk(40, 40));
  ASSERT_TRUE(r.icon);
  EXPECT_TRUE(r.at_end);
  EXPECT_EQ(r.icon->box_width, 30);
  EXPECT_EQ(r.icon->box_height, 20);
  // Buffering the whole container would cost 128 MiB.
  EXPECT_LT(r.rss_growth_kib, 32 * 1024);
}

TEST(IconLoader, AHugeContainerCutShortInAPipeIsIgnored) {
  constexpr std::size_t payload = std::size_t{4} << 20;
  std::size_t filler = payload - face_chunk(30, 20).size() - 8 - face_chunk(40, 40).size();
  std::string tail = face_chunk(40, 40);
  // One byte is missing at the end of 4 MiB. The first FACE came through long before, yet its 30 x
  // 20 must not be applied, so the loader has to reach the end before it uses anything from the
  // container.
  tail.pop_back();
  PipeLoad r = load_through_pipe(one_image_file() + big_container_head(payload), filler, tail);
  ASSERT_TRUE(r.icon);
  EXPECT_EQ(r.icon->box_width, 0x0102);
  EXPECT_EQ(r.icon->image->img_depth, 2);
}

}  // namespace
