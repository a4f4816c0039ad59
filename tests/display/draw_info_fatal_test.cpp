// The fatal conditions of init_draw_info, watched through a child process: message and status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/display/x_fixture.h"
#include "tests/support/child_process.h"

namespace {

// Runs the probe as a separate client of the same server, so that its exit cannot end the test
// process. The window id goes over in decimal, which the probe's strtoul with base 0 accepts.
ProgramResult run_probe(const XTestScreen& x) {
  std::vector<std::string> argv = {build_path("tests/display/draw_info_probe"),
                                   std::to_string(x.window)};
  ProgramOptions options;
  options.env["DISPLAY"] = x.server.display_name();
  return run_program(argv, options);
}

// Writes a property of one pair, tag 4 and the font's atom. Xlib takes format 32 data as an array
// of long, whatever the size of long. The XSync matters because the probe reads over another
// connection: the property must have reached the server before it starts.
void set_font_atom(const XTestScreen& x, const char* font_name) {
  const long items[] = {4, static_cast<long>(XInternAtom(x.display, font_name, False))};
  XChangeProperty(x.display, x.window, XInternAtom(x.display, "ORVEX_DRAWINFO", False),
                  XInternAtom(x.display, "DRAWINFO", False), 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(items), 2);
  XSync(x.display, False);
}

TEST(DrawInfoFatal, ReadsAndExitsNormallyWhenEverythingOpens) {
  XTestScreen x{24};
  ProgramResult result = run_probe(x);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // Only the start of the line is compared, as the ascent that follows depends on the font.
  EXPECT_EQ(result.out.rfind("version 2 pens 12", 0), 0u) << result.out;
}

TEST(DrawInfoFatal, FontThatCannotOpen) {
  XTestScreen x{24};
  for (const char* font_name : {"-nobody-nofont-medium-r-normal--99-*-*-*-*-*-iso8859-1", ","}) {
    SCOPED_TRACE(font_name);
    set_font_atom(x, font_name);
    ProgramResult result = run_probe(x);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, std::string("draw_info_probe: cannot open font ") + font_name + "\n");
    // The probe prints only after init_draw_info returns, so empty output shows that the exit came
    // from inside it.
    EXPECT_EQ(result.out, "");
  }
}

TEST(DrawInfoFatal, DefaultPenThatCannotBeAllocated) {
  XTestScreen x{8};
  // The cells belong to this second connection, which has to stay open until the probe has
  // finished; closing it would give them back.
  Display* other = x.server.open();
  fill_colormap(other, x.colormap);
  ProgramResult result = run_probe(x);
  EXPECT_EQ(result.exit_status, 1);
  // Pens 0 to 4 are black and white, shared cells; pen 5 needs a cell of its own.
  EXPECT_EQ(result.err, "draw_info_probe: cannot allocate color #6688bb\n");
  EXPECT_EQ(result.out, "");
  XCloseDisplay(other);
}

}  // namespace
