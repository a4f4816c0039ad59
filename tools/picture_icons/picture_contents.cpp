/*
 * Scans a picture's contents before the picture library decodes them, and refuses those that would
 * cost too much. A PNG goes to its own check; an SVG is scanned as plain text by svg_check, which
 * first replaces the entities its document type declares and then counts elements and nesting.
 * Attribute values go to attribute_check, which decodes their data: URLs for embedded_check, and
 * that calls svg_check again, one level deeper, for an SVG inside an SVG. One SvgBudget passes by
 * reference through this recursion, so the caps hold for the outer picture as a whole. The first
 * result other than ok ends the scan and is returned unchanged.
 */
#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "tools/picture_icons/picture_contents.h"
#include "tools/picture_icons/picture_decode.h"
#include "tools/picture_icons/picture_library.h"

namespace {

using Bytes = std::span<const std::uint8_t>;

// What the pictures embedded in one SVG (and in the SVG pictures it embeds) have cost so far.
struct SvgBudget {
  // Counts start tags over all levels of embedding; the nesting depth, by contrast, is counted
  // anew in each SVG.
  std::size_t elements = 0;
  // A compressed embedded picture adds both its compressed and its uncompressed size, since
  // embedded_check runs once on each.
  std::uint64_t embedded_bytes = 0;
  std::int64_t embedded_pixels = 0;
  std::uint64_t compressed_text = 0;
};

// Declared ahead because the recursion is mutual: embedded_check calls it, and it reaches
// embedded_check through attribute_check.
PictureResult svg_check(std::string_view text, int level, SvgBudget& budget);

// `at` may equal the text's size (the comparison is then with an empty piece) but must not exceed
// it, or substr throws std::out_of_range.
bool starts_with(std::string_view text, std::size_t at, std::string_view what) {
  return text.substr(at, what.size()) == what;
}

bool xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes from 0x80 up count as name characters, so that UTF-8 names pass without being decoded.
// Digits, '-' and '.' are accepted in any position; svg_check itself rules out a leading '-' or
// '.'.
bool xml_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == ':' || c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() && xml_space(text[at])) ++at;
  return at;
}

// Returns `at` unchanged when no name starts there, which is how svg_check recognises an empty
// attribute name.
std::size_t skip_name(std::string_view text, std::size_t at) {
  while (at < text.size() && xml_name_char(text[at])) ++at;
  return at;
}

// Past the end marker, or the end of the text.
std::size_t skip_past(std::string_view text, std::size_t at, std::string_view end) {
  const std::size_t found = text.find(end, at);
  // A missing end marker consumes the rest of the text, so the callers' loops end instead of
  // searching the same place again.
  return found == std::string_view::npos ? text.size() : found + end.size();
}

// A quoted literal at `at`: its contents, and `at` past its closing quote; false when there is
// none.
bool quoted(std::string_view text, std::size_t& at, std::string_view& value) {
  // On false `at` is left where it was, so a caller that loops must step forward itself.
  if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return false;
  // Only the quote character that opened the literal closes it: "it's" in double quotes is one
  // literal.
  const std::size_t end = text.find(text[at], at + 1);
  if (end == std::string_view::npos) return false;
  value = text.substr(at + 1, end - at - 1);
  at = end + 1;
  return true;
}

// The leading byte carries the top bits and each following byte six more: 0xE9 gives 0xC0 | 3 =
// 0xC3, then 0x80 | 0x29 = 0xA9.
void append_utf8(std::string& to, std::uint32_t code) {
  if (code < 0x80) {
    to.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    to.push_back(static_cast<char>(0xC0 | code >> 6));
    to.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    to.push_back(static_cast<char>(0xE0 | code >> 12));
    to.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    to.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    to.push_back(static_cast<char>(0xF0 | (code >> 18 & 0x07)));
    to.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
    to.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    to.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The character reference or predefined entity at `at` (after its '&'), appended; false when it
// is neither (a general entity's name).
bool append_reference(std::string_view text, std::size_t& at, std::string& to) {
  // `at` moves only on success, past the ';'. On false the caller still has its position and
  // copies the '&' as ordinary text.
  const std::size_t end = text.find(';', at);
  if (end == std::string_view::npos) return false;
  const std::string_view name = text.substr(at, end - at);
  static constexpr std::pair<std::string_view, char> PREDEFINED[] = {
      {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [entity, c] : PREDEFINED) {
    if (name == entity) {
      to.push_back(c);
      at = end + 1;
      return true;
    }
  }
  if (name.size() < 2 || name[0] != '#') return false;
  // Only a lower-case x introduces hexadecimal, as XML has it; after "#X" the X is not a digit and
  // the reference is rejected.
  const bool hex = name[1] == 'x';
  std::uint32_t code = 0;
  for (const char c : name.substr(hex ? 2 : 1)) {
    const int digit = c >= '0' && c <= '9'          ? c - '0'
                      : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                    : -1;
    if (digit < 0) return false;
    // Clamped at every digit, so a reference of any length cannot overflow 32 bits: the largest
    // step is 0x10FFFF * 16 + 15. For "#65" the code goes 6, then 65.
    code = std::min<std::uint32_t>(code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit),
                                   0x10FFFF);
  }
  append_utf8(to, code);
  at = end + 1;
  return true;
}

// A literal with its character references and predefined entities replaced; other references
// are left as they are.
std::string replace_references(std::string_view text) {
  std::string out;
  // Enough for the whole result, because a replacement is shorter than its reference: the shortest
  // reference, such as "&lt;", takes four bytes and gives one.
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '&') {
      std::size_t after = at + 1;
      if (append_reference(text, after, out)) {
        at = after;
        continue;
      }
    }
    // What was appended is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
    out.push_back(text[at++]);
  }
  return out;
}

// Accepts the standard alphabet and the URL one, where '-' and '_' stand for '+' and '/'. The
// padding '=' gives -1 and so ends the decoding.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

// Up to the first byte that is neither base64 nor a space.
std::vector<std::uint8_t> base64_decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : text) {
    if (xml_space(c)) continue;
    const int value = base64_value(c);
    if (value < 0) break;
    // At most 12 bits are pending at this point, so the mask drops only bits already written out.
    // For "TW" the buffer is 19 << 6 | 22 = 1238 with 12 bits; 1238 >> 4 = 77, the byte 'M', and 4
    // bits stay for the next character.
    buffer = (buffer << 6 | static_cast<std::uint32_t>(value)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(buffer >> bits));
    }
  }
  // Fewer than 8 bits left over make no byte: "TQ==" gives the single byte 'M' and drops 4 bits.
  return out;
}

std::vector<std::uint8_t> percent_decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto hex = [](char c) {
      return c >= '0' && c <= '9'   ? c - '0'
             : c >= 'a' && c <= 'f' ? c - 'a' + 10
             : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                    : -1;
    };
    // A '%' without two hexadecimal digits after it is kept as it stands, while "%3C" becomes '<'.
    // The bound on `at` keeps both digits inside the text.
    if (text[at] == '%' && at + 2 < text.size() && hex(text[at + 1]) >= 0 &&
        hex(text[at + 2]) >= 0) {
      out.push_back(static_cast<std::uint8_t>(hex(text[at + 1]) * 16 + hex(text[at + 2])));
      at += 2;
    } else {
      out.push_back(static_cast<std::uint8_t>(text[at]));
    }
  }
  return out;
}

// Folds ASCII letters only, byte for byte, so the result has the same length as the input.
// attribute_check relies on that to use offsets found in the folded text in the unfolded one.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return out;
}

bool looks_like_xml(Bytes bytes) {
  // The comparison yields 0 or 1, which the next line turns into the number of bytes to skip: 3
  // for a UTF-8 byte order mark, otherwise 0.
  std::size_t at = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
  at *= 3;
  while (at < bytes.size() && xml_space(static_cast<char>(bytes[at]))) ++at;
  return at < bytes.size() && bytes[at] == '<';
}

// `data` is the local pair in bitmap_size, which closes the loader before it returns, so the
// signal cannot arrive after the pair is gone.
void on_probe_size(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  *static_cast<std::pair<int, int>*>(data) = {width, height};
  gdk_pixbuf_loader_set_size(loader, 0, 0);  // the loader stops before it allocates the picture
}

// The size the picture library reads in a bitmap's header; {0, 0} where it reads none.
std::pair<int, int> bitmap_size(Bytes bytes, PictureFormat format) {
  // Without a loader name GdkPixbuf is left to recognise the format from the bytes.
  const char* name = picture_format_loader(format);
  LoaderHandle loader(name != nullptr ? gdk_pixbuf_loader_new_with_type(name, nullptr)
                                      : gdk_pixbuf_loader_new());
  std::pair<int, int> size{0, 0};
  if (!loader) return size;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_probe_size), &size);
  // Fed in pieces and stopped as soon as a width is known, so a large bitmap is read only about as
  // far as its header.
  for (Bytes left = bytes; !left.empty() && size.first == 0;) {
    const Bytes piece = left.first(std::min<std::size_t>(left.size(), 4096));
    left = left.subspan(piece.size());
    // A failed write is no error here: setting the size to 0 makes the loader give up by design,
    // and the size is recorded by then.
    if (!gdk_pixbuf_loader_write(loader.get(), piece.data(), piece.size(), nullptr)) break;
  }
  // GdkPixbuf wants a loader closed before its last reference goes. Closing also parses what is
  // still pending, so the size may arrive only now.
  gdk_pixbuf_loader_close(loader.get(), nullptr);
  return size;
}

// A picture embedded at `level` (1: in the picture itself).
PictureResult embedded_check(Bytes bytes, int level, SvgBudget& budget) {
  // Counted before anything is decoded or uncompressed, so many small pictures meet the same cap
  // as one large picture.
  budget.embedded_bytes += bytes.size();
  if (budget.embedded_bytes > PICTURE_MAX_BYTES) {
    return picture_too_large("embedded pictures of more than " + std::to_string(PICTURE_MAX_BYTES) +
                             " bytes together");
  }
  const PictureHeader header = read_picture_header(bytes);
  if (header.format == PictureFormat::gzip) {
    std::vector<std::uint8_t> inner;
    if (PictureResult result = uncompress_picture(bytes, inner); result.status != PictureStatus::ok)
      return {};  // the renderer cannot read it either
    // A second layer of compression is not followed, so the call below repeats at most once. The
    // level stays the same there, since compression is not embedding.
    if (read_picture_header(inner).format == PictureFormat::gzip) return {};
    return embedded_check(inner, level, budget);
  }
  if (header.format == PictureFormat::svg ||
      (header.format == PictureFormat::unknown && looks_like_xml(bytes))) {
    // A picture directly inside the outer SVG has level 1, so exactly SVG_MAX_EMBEDDING levels are
    // allowed.
    if (level > SVG_MAX_EMBEDDING) {
      return picture_too_large("SVG pictures embedded more than " +
                               std::to_string(SVG_MAX_EMBEDDING) + " deep");
    }
    return svg_check({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, level, budget);
  }
  if (header.format == PictureFormat::png) {
    // The null last argument asks for no copy without text chunks: the renderer takes the embedded
    // PNG from the SVG's own bytes, so its text can only be bounded here, not removed.
    if (PictureResult result =
            png_ancillary_check(bytes, "embedded PNG", budget.compressed_text, nullptr);
        result.status != PictureStatus::ok) {
      return result;
    }
    if (budget.compressed_text > PNG_MAX_EMBEDDED_COMPRESSED_TEXT) {
      return picture_too_large("embedded PNG compressed text of more than " +
                               std::to_string(PNG_MAX_EMBEDDED_COMPRESSED_TEXT) + " bytes");
    }
  }
  // A cut-off header is not handed to a loader: the one for BMP, for one, takes the header size
  // it announces as the size to allocate for it.
  if (header.truncated) {
    return {PictureStatus::undecodable, 0,
            std::string("truncated embedded ") + picture_format_title(header.format) + " picture"};
  }
  const auto [width, height] = bitmap_size(bytes, header.format);
  // Widened to 64 bits before multiplying: 65536 by 65536 is already too much for an int. A size
  // that could not be read counts as 0 pixels.
  const std::int64_t pixels = std::int64_t{std::max(width, 0)} * std::max(height, 0);
  if (pixels > PICTURE_MAX_PIXELS) {
    return picture_too_large("embedded picture of " +
                             picture_pixels_text(width, height, PICTURE_MAX_PIXELS));
  }
  budget.embedded_pixels += pixels;
  if (budget.embedded_pixels > PICTURE_MAX_PIXELS) {
    return picture_too_large("embedded pictures of more than " +
                             std::to_string(PICTURE_MAX_PIXELS) + " pixels together");
  }
  return {};
}

// Every data: URL in an attribute's value (as the parser hands it to the renderer).
PictureResult attribute_check(std::string_view raw, int level, SvgBudget& budget) {
  // References come first, since "&#100;ata:" would otherwise hide a URL that the renderer gets to
  // see.
  const std::string value = replace_references(raw);
  // Serves only to find "data:" and ";base64" in any case. The payload is taken from `value`,
  // because case matters in base64.
  const std::string folded = lower(value);
  // Each search starts past the last comma found, so that the value is read about once.
  for (std::size_t at = folded.find("data:"), comma = 0; at != std::string::npos;
       at = folded.find("data:", std::max(at + 5, comma + 1))) {
    // Skips a longer word that merely ends in "data:", such as "mydata:". In "url(data:" the
    // bracket is no name character, so the URL counts.
    if (at > 0 && xml_name_char(folded[at - 1]) && folded[at - 1] != ':') continue;
    comma = folded.find(',', at);
    // Without a comma from here on, no later "data:" in this value can have a payload either.
    if (comma == std::string::npos) break;
    const bool base64 = folded.substr(at, comma - at).find(";base64") != std::string::npos;
    // Runs to the end of the value, not of the URL. base64_decode stops by itself at a closing
    // bracket or quote; percent_decode takes the rest along, so the size is counted too high
    // rather than too low.
    const std::string_view payload = std::string_view(value).substr(comma + 1);
    const std::vector<std::uint8_t> bytes =
        base64 ? base64_decode(payload) : percent_decode(payload);
    if (bytes.empty()) continue;
    if (PictureResult result = embedded_check(bytes, level + 1, budget);
        result.status != PictureStatus::ok) {
      return result;
    }
  }
  return {};
}

// The internal entities of a document type declaration, by name, their character references
// replaced (as the parser does when it reads the declaration).
struct Entities {
  // std::less<> allows lookups by string_view without building a string for each reference.
  std::map<std::string, std::string, std::less<>> values;
};

// The declarations between '[' and ']' of <!DOCTYPE>; `at` is past the ']'. Literals of
// attribute lists (defaults the parser may give to every element) are checked as attributes.
PictureResult read_internal_subset(std::string_view text, std::size_t& at, Entities& entities,
                                   int level, SvgBudget& budget) {
  for (;;) {
    at = skip_space(text, at);
    if (at >= text.size() || text[at] == ']') {
      // `at` can be one past the end after an unfinished declaration; the minimum brings it back
      // into the text, as the caller's later searches expect.
      at = std::min(at + 1, text.size());
      return {};
    }
    // Parameter entities can bring in declarations that this scan would not see, so a subset that
    // uses or declares them is refused.
    if (text[at] == '%') return {PictureStatus::undecodable, 0, "SVG with parameter entities"};
    if (starts_with(text, at, "<!--")) {
      at = skip_past(text, at + 4, "-->");
      continue;
    }
    if (starts_with(text, at, "<?")) {
      at = skip_past(text, at + 2, "?>");
      continue;
    }
    const bool entity = starts_with(text, at, "<!ENTITY");
    const bool attributes = starts_with(text, at, "<!ATTLIST");
    if (entity) {
      std::size_t name_at = skip_space(text, at + 8);
      if (name_at < text.size() && text[name_at] == '%') {
        return {PictureStatus::undecodable, 0, "SVG with parameter entities"};
      }
      const std::size_t name_end = skip_name(text, name_at);
      std::size_t value_at = skip_space(text, name_end);
      std::string_view value;
      // An external entity (SYSTEM, PUBLIC) is never read: it stands for nothing.
      const bool internal = quoted(text, value_at, value);
      // emplace keeps the first declaration of a name and ignores later ones, which is XML's rule
      // for repeated entities.
      entities.values.emplace(std::string(text.substr(name_at, name_end - name_at)),
                              internal ? replace_references(value) : std::string());
    }
    // To the declaration's '>', past its literals.
    ++at;
    // Literals are skipped whole because they may contain '>': in <!ENTITY a "<b>"> the first '>'
    // does not end the declaration. Other declarations, such as <!ELEMENT, are passed over by the
    // same loop.
    while (at < text.size() && text[at] != '>') {
      std::string_view literal;
      if (quoted(text, at, literal)) {
        if (attributes) {
          if (PictureResult result = attribute_check(literal, level, budget);
              result.status != PictureStatus::ok) {
            return result;
          }
        }
      } else {
        ++at;
      }
    }
    ++at;
  }
}

// As deep as the XML parser replaces entities within entities.
constexpr std::size_t SVG_MAX_ENTITY_DEPTH = 40;

// The entity `name` fully replaced, appended; `busy` lists the entities being replaced (a
// reference to one of them is a loop, which the parser refuses).
PictureResult append_entity(const Entities& entities, std::string_view name,
                            std::vector<std::string_view>& busy, std::string& to);

PictureResult append_replaced(const Entities& entities, std::string_view text,
                              std::vector<std::string_view>& busy, std::string& to) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t amp = text.find('&', at);
    to.append(text.substr(at, amp == std::string_view::npos ? std::string_view::npos : amp - at));
    // `to` is shared by the whole recursion, so the cap holds for the total. It stops entities
    // that each repeat the one before ten times, where a few lines of declarations multiply to
    // gigabytes.
    if (to.size() > PICTURE_MAX_BYTES) {
      return picture_too_large("SVG entities replaced to more than " +
                               std::to_string(PICTURE_MAX_BYTES) + " bytes");
    }
    if (amp == std::string_view::npos) break;
    const std::size_t name_end = skip_name(text, amp + 1);
    const std::string_view name = text.substr(amp + 1, name_end - amp - 1);
    // Only declared entities are replaced here. "&lt;" or "&#60;" in the text is copied as it
    // stands, so it cannot turn into markup in the scan that follows; attribute_check resolves it
    // later.
    if (name_end < text.size() && text[name_end] == ';' && entities.values.contains(name)) {
      if (PictureResult result = append_entity(entities, name, busy, to);
          result.status != PictureStatus::ok) {
        return result;
      }
      at = name_end + 1;
    } else {
      to.push_back('&');
      at = amp + 1;
    }
  }
  return {};
}

PictureResult append_entity(const Entities& entities, std::string_view name,
                            std::vector<std::string_view>& busy, std::string& to) {
  // `busy` holds only the chain of entities now open, so using one entity twice side by side is
  // allowed, while a chain from a to b and back to a is refused.
  if (std::find(busy.begin(), busy.end(), name) != busy.end()) {
    return {PictureStatus::undecodable, 0, "SVG entity that refers to itself"};
  }
  if (busy.size() >= SVG_MAX_ENTITY_DEPTH) {
    return picture_too_large("SVG entities nested more than " +
                             std::to_string(SVG_MAX_ENTITY_DEPTH) + " deep");
  }
  busy.push_back(name);
  const PictureResult result =
      append_replaced(entities, entities.values.find(name)->second, busy, to);
  busy.pop_back();
  return result;
}

// Elements counted and their nesting measured, every attribute checked; the document type
// declaration's entities replaced first, as the parser replaces them.
PictureResult svg_check(std::string_view text, int level, SvgBudget& budget) {
  // Declared at this level because `text` may become a view of it and is read until the function
  // returns.
  std::string replaced;
  if (const std::size_t doctype = text.find("<!DOCTYPE"); doctype != std::string_view::npos) {
    std::size_t at = doctype + 9;
    // The identifiers after the root name are quoted literals and may hold '[' or '>', so they are
    // stepped over whole.
    while (at < text.size() && text[at] != '[' && text[at] != '>') {
      std::string_view literal;
      if (!quoted(text, at, literal)) ++at;
    }
    Entities entities;
    if (at < text.size() && text[at] == '[') {
      ++at;
      if (PictureResult result = read_internal_subset(text, at, entities, level, budget);
          result.status != PictureStatus::ok) {
        return result;
      }
    }
    at = skip_past(text, at, ">");
    // Without declared entities the text is scanned in place and no copy is made.
    if (!entities.values.empty()) {
      std::vector<std::string_view> busy;
      if (PictureResult result = append_replaced(entities, text.substr(at), busy, replaced);
          result.status != PictureStatus::ok) {
        return result;
      }
      text = replaced;
    } else {
      text = text.substr(at);
    }
  }

  int depth = 0;
  // Every branch must move `at` forward, or find returns the same '<' again. Comments, CDATA
  // sections and processing instructions are skipped whole, since a '<' inside them opens no
  // element.
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at)) {
    if (starts_with(text, at, "<!--")) {
      at = skip_past(text, at + 4, "-->");
    } else if (starts_with(text, at, "<![CDATA[")) {
      at = skip_past(text, at + 9, "]]>");
    } else if (starts_with(text, at, "<?")) {
      at = skip_past(text, at + 2, "?>");
    } else if (starts_with(text, at, "</")) {
      // Held at 0, so surplus end tags cannot build up credit that would let later elements nest
      // deeper than the cap.
      depth = std::max(depth - 1, 0);
      at = skip_past(text, at + 2, ">");
    } else if (at + 1 < text.size() && xml_name_char(text[at + 1]) && text[at + 1] != '-' &&
               text[at + 1] != '.') {
      if (++budget.elements > SVG_MAX_ELEMENTS) {
        return picture_too_large("SVG of more than " + std::to_string(SVG_MAX_ELEMENTS) +
                                 " elements");
      }
      at = skip_name(text, at + 1);
      bool open = true;
      while (at < text.size()) {
        at = skip_space(text, at);
        if (at >= text.size()) break;
        if (text[at] == '>') {
          ++at;
          break;
        }
        if (starts_with(text, at, "/>")) {
          open = false;
          at += 2;
          break;
        }
        const std::size_t name_end = skip_name(text, at);
        at = skip_space(text, name_end);
        if (name_end == at && (at >= text.size() || text[at] != '=')) {
          ++at;  // not an attribute: the parser tells what is wrong
          continue;
        }
        if (at < text.size() && text[at] == '=') at = skip_space(text, at + 1);
        std::string_view value;
        // Still makes progress without a literal: a name, an '=' or both have been passed by now.
        if (!quoted(text, at, value)) continue;
        if (PictureResult result = attribute_check(value, level, budget);
            result.status != PictureStatus::ok) {
          return result;
        }
      }
      // An element closed by "/>" never raises the depth, though it was counted as an element
      // above.
      if (open && ++depth > SVG_MAX_DEPTH) {
        return picture_too_large("SVG elements nested more than " + std::to_string(SVG_MAX_DEPTH) +
                                 " deep");
      }
    } else {
      // A '<' that starts nothing known is stepped over so that the next search moves on.
      ++at;
    }
  }
  return {};
}

}  // namespace

PictureResult picture_contents_check(std::span<const std::uint8_t> bytes, PictureFormat format,
                                     std::vector<std::uint8_t>& kept) {
  if (format == PictureFormat::png) return picture_png_contents_check(bytes, kept);
  if (format == PictureFormat::svg || (format == PictureFormat::unknown && looks_like_xml(bytes))) {
    // A new budget for each outer picture, which is level 0. `kept` stays empty for an SVG, so the
    // library reads the bytes as they came.
    SvgBudget budget;
    return svg_check({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, 0, budget);
  }
  return {};
}
