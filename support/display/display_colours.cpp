#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "support/display/colour_fidelity.h"
#include "support/display/display_colours.h"

// XESetCloseDisplay, the hook that tells when a connection closes, lives among Xlib's internals,
// whose min and max macros would shadow the standard ones.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace {

// ---- Computed visuals ----------------------------------------------------------------------

// One channel of a computed visual: for each 8-bit value the field value the server picks and the
// 8-bit colour that field shows. The server keeps each field's ramp at bits_per_rgb precision
// (value * 65535 / max, cut to bits_per_rgb bits) and gives the field whose ramp value is nearest
// to the request cut to the same precision, the lower one on a tie.
struct ChannelTable {
  unsigned long mask = 0;
  int shift = 0;
  std::uint16_t field[256] = {};
  std::vector<std::uint8_t> shown_by_field;  // the 8-bit colour of every field of the channel
};

struct VisualTables {
  unsigned long masks[3];
  int bits_per_rgb;
  ChannelTable channel[3];
  bool every_colour;  // every 8-bit value of every channel is shown as it is
};

void build_channel(ChannelTable& table, unsigned long mask, int bits_per_rgb) {
  table.mask = mask;
  table.shift = mask ? std::countr_zero(mask) : 0;
  const int bits = std::min(std::popcount(mask), 16);
  const int precision = std::clamp(bits_per_rgb, 1, 16);
  const unsigned max_field = bits > 0 ? (1u << bits) - 1 : 0;
  const unsigned limit = (1u << precision) - 1;
  std::vector<unsigned> ramp(max_field + 1);
  table.shown_by_field.assign(max_field + 1, 0);
  for (unsigned p = 0; p <= max_field; ++p) {
    ramp[p] = max_field ? ((p * 65535u) / max_field) >> (16 - precision) : 0;
    table.shown_by_field[p] = static_cast<std::uint8_t>(((ramp[p] * 65535u) / limit) >> 8);
  }
  unsigned p = 0;
  for (int x = 0; x < 256; ++x) {
    const unsigned asked = (static_cast<unsigned>(x) * 257u) >> (16 - precision);
    // Requests grow with x: the chosen field never goes down.
    while (p < max_field && (ramp[p + 1] > asked ? ramp[p + 1] - asked : asked - ramp[p + 1]) <
                                (ramp[p] > asked ? ramp[p] - asked : asked - ramp[p])) {
      ++p;
    }
    table.field[x] = static_cast<std::uint16_t>(p);
  }
}

const VisualTables& tables_for(const Visual* visual) {
  static std::vector<std::unique_ptr<VisualTables>> known;
  const unsigned long masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
  for (const auto& t : known) {
    if (std::equal(masks, masks + 3, t->masks) && t->bits_per_rgb == visual->bits_per_rgb) {
      return *t;
    }
  }
  auto t = std::make_unique<VisualTables>();
  std::copy(masks, masks + 3, t->masks);
  t->bits_per_rgb = visual->bits_per_rgb;
  t->every_colour = true;
  for (int c = 0; c < 3; ++c) {
    ChannelTable& ch = t->channel[c];
    build_channel(ch, masks[c], visual->bits_per_rgb);
    for (int x = 0; x < 256; ++x) t->every_colour &= ch.shown_by_field[ch.field[x]] == x;
  }
  known.push_back(std::move(t));
  return *known.back();
}

// ---- Palette visuals -----------------------------------------------------------------------

std::uint32_t colour_key(const std::uint8_t* rgb) {
  return static_cast<std::uint32_t>(rgb[0]) << 16 | static_cast<std::uint32_t>(rgb[1]) << 8 |
         rgb[2];
}

struct Cell {
  std::uint8_t shown[3] = {};
  LabColour lab;
  int uses = 0;
  int allocations = 0;   // this client's AllocColor grants of the pixel not yet given back
  bool planned = false;  // one of the plan's colours, which colours outside the plan take
  bool kept = false;     // held by the plan until it is settled, used or not
};

// A cell of the colormap as read once, with its exact 16-bit values (asked for again to share it).
struct ReadCell {
  unsigned long pixel;
  unsigned short red, green, blue;
  std::uint8_t shown[3];
  LabColour lab;
};

// Pixel values by colour key: open addressing with linear probing in a table of a power of two
// of slots, at most half full (a desktop looks up every colour of every icon here). Keys are
// stored plus one, so that an empty slot (0) matches no colour.
class PixelByColour {
 public:
  bool find(std::uint32_t key, unsigned long* pixel) const {
    if (slots_.empty()) return false;
    for (std::size_t i = start(key);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[i];
      if (slot.key_plus_1 == key + 1) {
        *pixel = slot.pixel;
        return true;
      }
      if (slot.key_plus_1 == 0) return false;
    }
  }
  bool contains(std::uint32_t key) const {
    unsigned long pixel = 0;
    return find(key, &pixel);
  }
  // Room for count more colours without growing again.
  void reserve_more(std::size_t count) {
    if (2 * (used_ + count) > slots_.size()) grow(2 * (used_ + count));
  }
  void set(std::uint32_t key, unsigned long pixel) {
    if (2 * (used_ + 1) > slots_.size()) grow(2 * (used_ + 1));
    for (std::size_t i = start(key);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[i];
      if (slot.key_plus_1 == key + 1 || slot.key_plus_1 == 0) {
        if (slot.key_plus_1 == 0) ++used_;
        slot = {key + 1, static_cast<std::uint32_t>(pixel)};
        return;
      }
    }
  }
  // Forgets every colour of pixel (the table is built again: this is rare).
  void erase_pixel(unsigned long pixel) {
    std::vector<Slot> old;
    old.swap(slots_);
    used_ = 0;
    slots_.assign(old.size(), Slot{});
    for (const Slot& slot : old) {
      if (slot.key_plus_1 != 0 && slot.pixel != pixel) set(slot.key_plus_1 - 1, slot.pixel);
    }
  }

 private:
  // Pixel values are 32 bits on the wire: a slot takes 8 bytes, and the table stays in cache.
  struct Slot {
    std::uint32_t key_plus_1 = 0;
    std::uint32_t pixel = 0;
  };
  // The product's high bits: its low bits follow the key's low bits alone, so that colours
  // differing only in red would share a slot.
  std::size_t start(std::uint32_t key) const {
    return static_cast<std::size_t>((std::uint64_t{key} * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  void grow(std::size_t at_least) {
    std::vector<Slot> old;
    old.swap(slots_);
    used_ = 0;
    std::size_t size = old.empty() ? 1024 : 2 * old.size();
    while (size < at_least) size *= 2;
    slots_.assign(size, Slot{});
    shift_ = 64 - std::countr_zero(size);
    for (const Slot& slot : old) {
      if (slot.key_plus_1 != 0) set(slot.key_plus_1 - 1, slot.pixel);
    }
  }
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  int shift_ = 64;
};

struct ColourSet {
  Display* display;
  Colormap colormap;
  PixelByColour pixel_of;
  std::unordered_map<unsigned long, Cell> cells;
  // Colours the server refused with an error of its own (a bad colormap): asked once only.
  std::unordered_set<std::uint32_t> failed;
  bool read = false;
  int map_entries = 0;  // of the colormap's visual, once a caller named it
  std::vector<ReadCell> colormap_cells;
  // The planned cells still held, for the nearest-colour search: their pixels and, apart, the
  // L, a and b of their colours, in increasing L, so that the search can stop where L alone is
  // farther than the nearest found.
  std::vector<unsigned long> planned;
  std::vector<float> planned_l, planned_a, planned_b;
};

std::vector<std::unique_ptr<ColourSet>> sets;

// A closed connection takes its colours with it; the set must not outlive it (a later
// connection may get the same address and the same colormap id).
int forget_display(Display* display, XExtCodes*) {
  std::erase_if(sets, [display](const auto& s) { return s->display == display; });
  return 0;
}

ColourSet* find_set(Display* display, Colormap colormap) {
  for (const auto& s : sets) {
    if (s->display == display && s->colormap == colormap) return s.get();
  }
  return nullptr;
}

ColourSet& set_for(Display* display, Colormap colormap) {
  if (ColourSet* s = find_set(display, colormap)) return *s;
  if (std::none_of(sets.begin(), sets.end(),
                   [display](const auto& s) { return s->display == display; })) {
    if (XExtCodes* codes = XAddExtension(display)) {
      XESetCloseDisplay(display, codes->extension, forget_display);
    }
  }
  sets.push_back(std::make_unique<ColourSet>(
      ColourSet{display, colormap, {}, {}, {}, false, 0, {}, {}, {}, {}, {}}));
  return *sets.back();
}

std::uint16_t wide(std::uint8_t v) { return static_cast<std::uint16_t>(v * 257); }

void note_cell(ColourSet& set, std::uint32_t key, unsigned long pixel, const std::uint8_t shown[3],
               bool allocated) {
  Cell& cell = set.cells[pixel];
  if (cell.allocations == 0 && cell.uses == 0) {
    std::copy(shown, shown + 3, cell.shown);
    cell.lab = colour_lab(shown);
  }
  if (allocated) ++cell.allocations;
  set.pixel_of.set(key, pixel);
}

void read_colormap(ColourSet& set) {
  if (set.read) return;
  set.read = true;
  // The colormap's size is its visual's: the one a caller named, else the screen's default.
  const Visual* fallback = DefaultVisual(set.display, DefaultScreen(set.display));
  const int size = set.map_entries > 0 ? set.map_entries : fallback ? fallback->map_entries : 0;
  const int entries = std::clamp(size, 0, 4096);
  std::vector<XColor> colours(static_cast<std::size_t>(entries));
  for (int i = 0; i < entries; ++i)
    colours[static_cast<std::size_t>(i)].pixel = static_cast<unsigned long>(i);
  if (entries == 0 || !XQueryColors(set.display, set.colormap, colours.data(), entries)) return;
  for (const XColor& c : colours) {
    ReadCell cell{c.pixel,
                  c.red,
                  c.green,
                  c.blue,
                  {static_cast<std::uint8_t>(c.red >> 8), static_cast<std::uint8_t>(c.green >> 8),
                   static_cast<std::uint8_t>(c.blue >> 8)},
                  {}};
    cell.lab = colour_lab(cell.shown);
    set.colormap_cells.push_back(cell);
  }
}

// The nearest of the planned cells to rgb; the set holds at least one.
unsigned long nearest_planned(const ColourSet& set, const std::uint8_t* rgb) {
  const LabColour want = colour_lab(rgb);
  const auto& l = set.planned_l;
  const std::size_t n = l.size();
  // Outwards from the first planned colour at or above want's L, down and up in turn.
  const std::size_t middle =
      static_cast<std::size_t>(std::lower_bound(l.begin(), l.end(), want.l) - l.begin());
  std::size_t best = middle < n ? middle : n - 1;
  float best_distance = -1;
  auto consider = [&](std::size_t i) {
    const float dl = l[i] - want.l;
    const float da = set.planned_a[i] - want.a;
    const float db = set.planned_b[i] - want.b;
    const float d = dl * dl + da * da + db * db;
    if (best_distance < 0 || d < best_distance || (d == best_distance && i < best)) {
      best = i;
      best_distance = d;
    }
  };
  std::size_t down = middle, up = middle;
  bool going_down = down > 0, going_up = up < n;
  while (going_down || going_up) {
    if (going_up) {
      const float dl = l[up] - want.l;
      if (best_distance >= 0 && dl * dl > best_distance) {
        going_up = false;
      } else {
        consider(up);
        going_up = ++up < n;
      }
    }
    if (going_down) {
      const float dl = want.l - l[down - 1];
      if (best_distance >= 0 && dl * dl > best_distance) {
        going_down = false;
      } else {
        consider(down - 1);
        going_down = --down > 0;
      }
    }
  }
  return set.planned[best];
}

struct Ask {
  std::uint32_t key;
  unsigned short red, green, blue;
  unsigned int sequence;
};

// Sends one AllocColor per ask, then collects them in order. A granted colour is noted; a refused
// one (full colormap) is put in refused; any other error is asked again through Xlib so that its
// error handler sees it, and when even that fails the colour stays without a pixel.
void send_and_collect(ColourSet& set, std::vector<Ask>& asks, std::vector<Ask>* refused,
                      bool exact_cells) {
  xcb_connection_t* connection = XGetXCBConnection(set.display);
  for (Ask& a : asks) {
    a.sequence = xcb_alloc_color(connection, static_cast<xcb_colormap_t>(set.colormap), a.red,
                                 a.green, a.blue)
                     .sequence;
  }
  for (const Ask& a : asks) {
    xcb_generic_error_t* error = nullptr;
    xcb_alloc_color_reply_t* reply =
        xcb_alloc_color_reply(connection, xcb_alloc_color_cookie_t{a.sequence}, &error);
    const bool full = error && (error->error_code == BadAlloc || error->error_code == BadAccess);
    if (reply) {
      const std::uint8_t shown[3] = {static_cast<std::uint8_t>(reply->red >> 8),
                                     static_cast<std::uint8_t>(reply->green >> 8),
                                     static_cast<std::uint8_t>(reply->blue >> 8)};
      note_cell(set, a.key, reply->pixel, shown, true);
    } else if (full && refused) {
      refused->push_back(a);
    } else if (!full && !exact_cells) {
      XColor colour{};
      colour.red = a.red;
      colour.green = a.green;
      colour.blue = a.blue;
      colour.flags = DoRed | DoGreen | DoBlue;
      if (XAllocColor(set.display, set.colormap, &colour)) {
        const std::uint8_t shown[3] = {static_cast<std::uint8_t>(colour.red >> 8),
                                       static_cast<std::uint8_t>(colour.green >> 8),
                                       static_cast<std::uint8_t>(colour.blue >> 8)};
        note_cell(set, a.key, colour.pixel, shown, true);
      } else {
        set.failed.insert(a.key);
      }
    }
    std::free(reply);
    std::free(error);
  }
}

// Colours the full colormap refused: each takes the nearest cell the colormap holds, shared
// through an AllocColor of exactly that cell's colour when the cell is read-only, used as it is
// (without a grant, so never freed) when it belongs to another client.
void take_nearest(ColourSet& set, const std::vector<Ask>& refused) {
  read_colormap(set);
  std::vector<Ask> shares;
  std::vector<const ReadCell*> chosen;
  for (const Ask& a : refused) {
    const std::uint8_t rgb[3] = {static_cast<std::uint8_t>(a.key >> 16),
                                 static_cast<std::uint8_t>(a.key >> 8),
                                 static_cast<std::uint8_t>(a.key)};
    const LabColour want = colour_lab(rgb);
    const ReadCell* best = nullptr;
    float best_distance = 0;
    for (const ReadCell& c : set.colormap_cells) {
      const float d = lab_distance_squared(want, c.lab);
      if (!best || d < best_distance) {
        best = &c;
        best_distance = d;
      }
    }
    // A cell this client holds (perhaps taken after the colormap was read) is shared as it is.
    const Cell* held = nullptr;
    unsigned long held_pixel = 0;
    for (const auto& [pixel, cell] : set.cells) {
      if (cell.allocations == 0) continue;
      const float d = lab_distance_squared(want, cell.lab);
      if ((!best && !held) || d <= best_distance) {
        held = &cell;
        held_pixel = pixel;
        best_distance = d;
      }
    }
    if (held) {
      const Cell copy = *held;
      note_cell(set, a.key, held_pixel, copy.shown, false);
      continue;
    }
    if (!best) continue;
    shares.push_back({a.key, best->red, best->green, best->blue, 0});
    chosen.push_back(best);
  }
  if (shares.empty()) return;
  std::vector<Ask> unshared;
  send_and_collect(set, shares, &unshared, true);
  for (const Ask& a : unshared) {
    for (std::size_t i = 0; i < shares.size(); ++i) {
      if (shares[i].key == a.key) note_cell(set, a.key, chosen[i]->pixel, chosen[i]->shown, false);
    }
  }
}

void erase_cell(ColourSet& set, unsigned long pixel) {
  set.pixel_of.erase_pixel(pixel);
  for (std::size_t i = set.planned.size(); i-- > 0;) {
    if (set.planned[i] != pixel) continue;
    for (auto* v : {&set.planned_l, &set.planned_a, &set.planned_b}) v->erase(v->begin() + i);
    set.planned.erase(set.planned.begin() + i);
  }
  set.cells.erase(pixel);
}

// Gives a cell back to the server once nothing uses it.
void release_if_unused(ColourSet& set, unsigned long pixel) {
  auto it = set.cells.find(pixel);
  if (it == set.cells.end() || it->second.uses > 0 || it->second.kept) return;
  std::vector<unsigned long> grants(static_cast<std::size_t>(it->second.allocations), pixel);
  if (!grants.empty()) {
    XFreeColors(set.display, set.colormap, grants.data(), static_cast<int>(grants.size()), 0);
  }
  erase_cell(set, pixel);
}

}  // namespace

bool visual_computes_pixels(const Visual* visual) { return visual && visual->c_class == TrueColor; }

unsigned long computed_pixel(const Visual* visual, const std::uint8_t rgb[3],
                             std::uint8_t shown[3]) {
  const VisualTables& t = tables_for(visual);
  unsigned long pixel = 0;
  for (int c = 0; c < 3; ++c) {
    const ChannelTable& ch = t.channel[c];
    const unsigned field = ch.field[rgb[c]];
    pixel |= (static_cast<unsigned long>(field) << ch.shift) & ch.mask;
    if (shown) shown[c] = ch.shown_by_field[field];
  }
  return pixel;
}

bool visual_shows_every_colour(const Visual* visual) {
  return visual_computes_pixels(visual) && tables_for(visual).every_colour;
}

void computed_colour(const Visual* visual, unsigned long pixel, std::uint8_t shown[3]) {
  const VisualTables& t = tables_for(visual);
  for (int c = 0; c < 3; ++c) {
    const ChannelTable& ch = t.channel[c];
    const unsigned long field = (pixel & ch.mask) >> ch.shift;
    shown[c] = field < ch.shown_by_field.size() ? ch.shown_by_field[field] : 255;
  }
}

void shared_colours_prepare(Display* display, Colormap colormap,
                            std::span<const ColourTable> tables, const Visual* visual) {
  ColourSet& set = set_for(display, colormap);
  if (visual) set.map_entries = visual->map_entries;
  // Planned cells given back with their last use no longer stand for anything.
  const bool planned = !set.planned.empty();
  std::vector<Ask> asks;
  std::unordered_set<std::uint32_t> asked;
  std::size_t colours = 0;
  for (const ColourTable& table : tables)
    colours += static_cast<std::size_t>(std::max(table.count, 0));
  set.pixel_of.reserve_more(colours);
  for (const ColourTable& table : tables) {
    for (int i = 0; i < table.count; ++i) {
      if (i == table.skip) continue;
      const std::uint8_t* rgb = table.rgb + 3 * i;
      const std::uint32_t key = colour_key(rgb);
      if (set.pixel_of.contains(key) || set.failed.contains(key)) continue;
      if (planned) {
        // The planned cell is held and known already: only the colour's way to it is new.
        set.pixel_of.set(key, nearest_planned(set, rgb));
        continue;
      }
      if (asked.insert(key).second)
        asks.push_back({key, wide(rgb[0]), wide(rgb[1]), wide(rgb[2]), 0});
    }
  }
  if (asks.empty()) return;
  std::vector<Ask> refused;
  send_and_collect(set, asks, &refused, false);
  if (!refused.empty()) take_nearest(set, refused);
}

bool shared_colour_take(Display* display, Colormap colormap, const std::uint8_t rgb[3],
                        unsigned long* pixel) {
  ColourSet* set = find_set(display, colormap);
  if (!set) return false;
  if (!set->pixel_of.find(colour_key(rgb), pixel)) return false;
  ++set->cells[*pixel].uses;
  return true;
}

bool shared_colour_lookup(Display* display, Colormap colormap, const std::uint8_t rgb[3],
                          unsigned long* pixel, std::uint8_t shown[3]) {
  ColourSet* set = find_set(display, colormap);
  if (!set) return false;
  if (!set->pixel_of.find(colour_key(rgb), pixel)) return false;
  const Cell& cell = set->cells[*pixel];
  std::copy(cell.shown, cell.shown + 3, shown);
  return true;
}

int shared_colours_give_back(Display* display, Colormap colormap, unsigned long* pixels,
                             int count) {
  ColourSet* set = find_set(display, colormap);
  int foreign = 0;
  for (int i = 0; i < count; ++i) {
    auto it = set ? set->cells.find(pixels[i]) : decltype(set->cells.end()){};
    if (!set || it == set->cells.end() || it->second.uses <= 0) {
      pixels[foreign++] = pixels[i];
      continue;
    }
    --it->second.uses;
    release_if_unused(*set, pixels[i]);
  }
  return foreign;
}

void shared_colours_drop_unused(Display* display, Colormap colormap) {
  ColourSet* set = find_set(display, colormap);
  if (!set) return;
  std::vector<unsigned long> unused;
  for (const auto& [pixel, cell] : set->cells) {
    if (cell.uses == 0 && !cell.kept) unused.push_back(pixel);
  }
  for (unsigned long pixel : unused) release_if_unused(*set, pixel);
}

bool shared_colour_shown(Display* display, Colormap colormap, unsigned long pixel,
                         std::uint8_t shown[3]) {
  ColourSet* set = find_set(display, colormap);
  if (!set) return false;
  auto it = set->cells.find(pixel);
  if (it == set->cells.end()) return false;
  std::copy(it->second.shown, it->second.shown + 3, shown);
  return true;
}

int shared_colours_plan(Display* display, Colormap colormap, const std::uint8_t* rgb, int count,
                        const Visual* visual) {
  ColourSet& set = set_for(display, colormap);
  if (visual) set.map_entries = visual->map_entries;
  std::vector<Ask> asks;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* c = rgb + 3 * i;
    if (set.pixel_of.contains(colour_key(c))) continue;
    asks.push_back({colour_key(c), wide(c[0]), wide(c[1]), wide(c[2]), 0});
  }
  std::vector<Ask> refused;
  send_and_collect(set, asks, &refused, false);
  if (!refused.empty()) take_nearest(set, refused);
  int held = 0;
  for (int i = 0; i < count; ++i) {
    unsigned long pixel = 0;
    if (!set.pixel_of.find(colour_key(rgb + 3 * i), &pixel)) continue;
    Cell& cell = set.cells[pixel];
    if (!cell.planned) {
      ++held;
      const auto at = std::upper_bound(set.planned_l.begin(), set.planned_l.end(), cell.lab.l) -
                      set.planned_l.begin();
      set.planned.insert(set.planned.begin() + at, pixel);
      set.planned_l.insert(set.planned_l.begin() + at, cell.lab.l);
      set.planned_a.insert(set.planned_a.begin() + at, cell.lab.a);
      set.planned_b.insert(set.planned_b.begin() + at, cell.lab.b);
    }
    cell.planned = true;
    cell.kept = true;
  }
  return held;
}

void shared_colours_settle_plan(Display* display, Colormap colormap) {
  ColourSet* set = find_set(display, colormap);
  if (!set) return;
  std::vector<unsigned long> planned;
  for (auto& [pixel, cell] : set->cells) {
    if (!cell.kept) continue;
    cell.kept = false;
    planned.push_back(pixel);
  }
  for (unsigned long pixel : planned) release_if_unused(*set, pixel);
}

int colormap_free_cells(Display* display, Colormap colormap, int limit) {
  // One request for each power of two up to limit, largest first, all sent before any answer is
  // read: each is granted while that many cells are still free, so the grants add up to the free
  // cells (up to twice limit), and the count takes one round trip.
  if (limit <= 0) return 0;
  xcb_connection_t* connection = XGetXCBConnection(display);
  std::vector<xcb_alloc_color_cells_cookie_t> asks;
  for (unsigned k = std::bit_floor(static_cast<unsigned>(limit)); k > 0; k /= 2) {
    asks.push_back(xcb_alloc_color_cells(connection, 0, static_cast<xcb_colormap_t>(colormap),
                                         static_cast<std::uint16_t>(std::min(k, 65535u)), 0));
  }
  std::vector<std::uint32_t> granted;
  for (const xcb_alloc_color_cells_cookie_t& ask : asks) {
    xcb_generic_error_t* error = nullptr;
    xcb_alloc_color_cells_reply_t* reply = xcb_alloc_color_cells_reply(connection, ask, &error);
    if (reply) {
      const std::uint32_t* pixels = xcb_alloc_color_cells_pixels(reply);
      granted.insert(granted.end(), pixels, pixels + xcb_alloc_color_cells_pixels_length(reply));
    }
    std::free(reply);
    std::free(error);
  }
  if (!granted.empty()) {
    xcb_free_colors(connection, static_cast<xcb_colormap_t>(colormap), 0,
                    static_cast<std::uint32_t>(granted.size()), granted.data());
  }
  return std::min(static_cast<int>(granted.size()), limit);
}
