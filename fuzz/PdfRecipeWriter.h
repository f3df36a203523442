/*
 * Builds the PDF bytes a Recipe describes. The Builder constructor starts from the fourteen
 * skeleton objects, numbered as the Place values, and lets each chain add objects, redirect
 * references or enter objects into object streams. It then writes the skeleton's bodies from the
 * state the chains left behind. document() lays the file out: it resolves "{n}" references through
 * the redirects and computes object stream data and the values of holders in fixed widths. It then
 * writes the objects standing in the file and one cross-reference section, then the newer sections
 * of xref-prev chains, and finally the signature's /ByteRange.
 */
#ifndef VESKAPI_FUZZ_PDFRECIPEWRITER_H
#define VESKAPI_FUZZ_PDFRECIPEWRITER_H

// The document a recipe (PdfRecipeLanguage.h) describes, written out as PDF bytes.

#include "PdfRecipeLanguage.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pdfrecipe {

namespace detail {

// A number written in ten digits, so that a value filled in once the document is laid out takes the
// room its placeholder took.
inline std::string fixed(uint64_t n) {
  // Ten digits hold values below 10^10; for example 42 becomes "0000000042", as wide as the
  // placeholder fixed(0).
  char text[24];
  std::snprintf(text, sizeof text, "%010llu", static_cast<unsigned long long>(n));
  return text;
}

// Generation is always 0; ref(5) is "5 0 R".
inline std::string ref(uint32_t n) { return std::to_string(n) + " 0 R"; }

// Two uppercase digits per byte, closed by the '>' that ends ASCIIHexDecode data; "ab" becomes
// "6162>". The extra reserved byte is that '>'.
inline std::string hexEncoded(const std::string& data) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(data.size() * 2 + 1);
  for (unsigned char c : data) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  out += '>';
  return out;
}

// Flate data in stored blocks: the zlib format without compression.
inline std::string deflated(const std::string& data) {
  // A zlib header whose 16-bit value, 0x7801, is a multiple of 31 as zlib's check requires.
  std::string out("\x78\x01", 2);
  size_t at = 0;
  // A do-while, so empty data still gets one final stored block of length 0.
  do {
    const size_t n = std::min<size_t>(65535, data.size() - at);
    const bool last = at + n == data.size();
    // The block header byte: bit 0 marks the last block, and type 00 (stored) leaves the remaining
    // bits zero.
    out += static_cast<char>(last ? 1 : 0);
    // LEN little-endian, then its one's complement NLEN; n = 5 gives 05 00 FA FF.
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out.append(data, at, n);
    at += n;
  } while (at < data.size());
  // Adler-32 of the undeflated data, appended big-endian; for empty data a = 1 and b = 0, so the
  // trailer is 00 00 00 01.
  uint32_t a = 1, b = 0;
  for (unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  const uint32_t adler = b << 16 | a;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((adler >> shift) & 0xFF);
  return out;
}

// Values index Object::holders; None is slot 0 and is never set there.
enum class Key : uint8_t { None, Length, N, First, Filter, DecodeParms };

struct Object {
  // A value, or a stream's dictionary entries without /Length and /Filter. "{n}" stands for a
  // reference to object n through whatever the chains put in front of it (Builder::redirect).
  std::string body;
  bool stream = false;
  std::string data;  // a stream's decoded bytes
  enum class Coding : uint8_t { Raw, Hex, Flate } coding = Coding::Raw;
  // index is the member's position in its container's members, written as the third field of a
  // type 2 cross-reference row.
  uint32_t container = 0;  // the object stream it is listed in, 0 where it stands in the file
  uint32_t index = 0;      // its place there
  // An object stream (real, or one listed in another and so without its data).
  bool objstm = false;
  // Members in the order they were entered, which is their order in the stream's data.
  std::vector<uint32_t> members;
  // The object stream named by /Extends, 0 for none.
  uint32_t extends = 0;
  // Entries of a stream held in other objects: the holder of /Length, /N, /First, /Filter, /DecodeParms.
  std::array<uint32_t, 6> holders{};
  // A holder: the value of `key` of stream `of`.
  Key holds = Key::None;
  // The stream whose `holds` entry this object's value is.
  uint32_t of = 0;
};

// Built in the constructor, written out by document(). It keeps a reference to the recipe, which
// must outlive it.
class Builder {
 public:
  explicit Builder(const Recipe& recipe) : m_recipe(recipe) {
    // Room for the objects the chains add (a chain adds at most about 2·count + 2), so that growth
    // rarely reallocates.
    size_t objects = kSkeleton + 1 + 2 * kMaxChains + 1;
    for (const Chain& c : recipe.chains) objects += 2 * size_t{c.count} + 2;
    m_objects.reserve(objects);
    // Slot 0 stays unused so that object(n) is object number n; slots 1 to 14 are the skeleton.
    m_objects.resize(kSkeleton + 1);
    // Objects 5, 12 and 13 are the plain streams streamNear chooses from; 12 keeps empty data.
    object(5).stream = true;
    object(5).data = "BT /F1 12 Tf 72 770 Td (ab) Tj ET";
    object(12).stream = true;
    object(13).stream = true;
    object(13).data = "hello";
    // Chains apply in recipe order. Each one reaches its place through the redirects earlier
    // chains made, so chains at one place stack in front of each other.
    for (const Chain& c : recipe.chains) apply(c);
    // Packing follows the chains, so chain objects such as reference links and holders are packed
    // too.
    if (recipe.packed) pack();
    // The skeleton comes last because its bodies read the members the chains set (m_pagesKids,
    // m_fields and others).
    writeSkeleton();
  }

  std::string document() {
    layOut();
    // The second line is a comment of bytes above 127, as PDF files carry to mark binary content.
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    // -1 marks objects that stand only in object streams.
    std::vector<int64_t> offsets(m_objects.size(), -1);
    for (uint32_t n = 1; n < m_objects.size(); ++n)
      if (!object(n).container) {
        offsets[n] = static_cast<int64_t>(out.size());
        write(out, n);
      }
    // A compressed object forces a stream, since only cross-reference streams have type 2 rows.
    const bool asStream = m_recipe.xrefStream || std::any_of(m_objects.begin(), m_objects.end(),
                                                             [](const Object& o) { return o.container; });
    size_t prevAt = std::string::npos;  // where the oldest section's /Prev is filled in, for a loop
    // Offset of the newest section so far, named by the next newer section's /Prev.
    int64_t section = static_cast<int64_t>(out.size());
    std::vector<uint32_t> all;
    for (uint32_t n = 1; n < m_objects.size(); ++n) all.push_back(n);
    uint32_t size = static_cast<uint32_t>(m_objects.size());
    // The oldest section lists every object. `size` is shared by pointer because each
    // cross-reference stream takes the next object number.
    writeSection(out, all, offsets, asStream, -1, m_prevLoop, &size, &prevAt);

    // The newer sections, each writing its chain's object again.
    int64_t sigValueAt = offsets[7];
    // A chain of count c adds c - 1 newer sections, so a count of 1 adds none.
    for (const auto& [count, place] : m_updates)
      for (uint32_t k = 1; k < count; ++k) {
        const uint32_t n = static_cast<uint32_t>(place);
        offsets[n] = static_cast<int64_t>(out.size());
        if (n == 7) sigValueAt = offsets[n];
        write(out, n);
        // The new section starts where the rewritten object ends.
        const int64_t newer = static_cast<int64_t>(out.size());
        writeSection(out, {n}, offsets, asStream, section, false, &size, nullptr);
        section = newer;
      }
    // For a loop, the oldest section's ten-digit /Prev placeholder gets the newest section's
    // offset, so the file's length is unchanged.
    if (prevAt != std::string::npos) out.replace(prevAt, 10, fixed(static_cast<uint64_t>(section)));
    // Done last, since the byte range must reach the final end of the file.
    if (m_recipe.sign && sigValueAt >= 0) coverFile(out, static_cast<size_t>(sigValueAt));
    return out;
  }

 private:
  static constexpr uint32_t kSkeleton = 14;

  Object& object(uint32_t n) { return m_objects[n]; }
  const Object& object(uint32_t n) const { return m_objects[n]; }
  // The new object's number is its index.
  uint32_t add(std::string body = std::string()) {
    m_objects.emplace_back();
    m_objects.back().body = std::move(body);
    return static_cast<uint32_t>(m_objects.size() - 1);
  }
  // The reference that reaches object n now, through the chains built so far.
  std::string reaching(uint32_t n) const {
    for (const auto& [from, to] : m_redirect)
      if (from == n) return ref(to);
    return ref(n);
  }
  // An existing entry is replaced, so the place is reached through the newest chain's front.
  void redirect(uint32_t from, uint32_t to) {
    for (auto& r : m_redirect)
      if (r.first == from) {
        r.second = to;
        return;
      }
    m_redirect.emplace_back(from, to);
  }
  uint32_t newObjstm() {
    const uint32_t n = add();
    object(n).stream = true;
    object(n).objstm = true;
    return n;
  }
  // The member's index is the container's member count before it joins.
  void enter(uint32_t member, uint32_t container) {
    object(member).container = container;
    object(member).index = static_cast<uint32_t>(object(container).members.size());
    object(container).members.push_back(member);
  }
  // A /Filter holder makes the stream hex-coded and a /DecodeParms holder makes it Flate-coded, so
  // the entry the holder supplies matches the data.
  uint32_t holder(Key key, uint32_t of) {
    const uint32_t n = add();
    object(n).holds = key;
    object(n).of = of;
    object(of).holders[static_cast<size_t>(key)] = n;
    if (key == Key::Filter) object(of).coding = Object::Coding::Hex;
    if (key == Key::DecodeParms) object(of).coding = Object::Coding::Flate;
    return n;
  }
  // An object of its own standing between the place's referrers and the place, for a chain that
  // needs to move an object the document or another chain keeps where it is.
  uint32_t inFront(uint32_t n) {
    const uint32_t front = add(reaching(n));
    redirect(n, front);
    return front;
  }
  // Puts into `container` an object whose reading decodes it when the place is reached: the
  // place's object, or for a stream the holder of its `key`.
  void hang(uint32_t place, Key key, uint32_t container) {
    Object& o = object(place);
    if (o.stream) {
      if (key != Key::Filter) key = Key::Length;
      if (!o.holders[static_cast<size_t>(key)]) {
        enter(holder(key, place), container);
        return;
      }
    } else if (!o.container) {
      enter(place, container);
      return;
    }
    enter(inFront(place), container);
  }
  static uint32_t streamNear(Place p) {
    switch (p) {
      case Place::Field:
      case Place::Value:
      case Place::Annot:
      case Place::Appearance:
        return 12;
      case Place::Names:
      case Place::File:
      case Place::FileData:
        return 13;
      default:
        return 5;
    }
  }

  // xref-prev chains add no objects here; document() writes their sections.
  void apply(const Chain& c) {
    const uint32_t place = static_cast<uint32_t>(c.place);
    const uint32_t n = c.count;
    switch (c.relation) {
      case Relation::ObjstmLength:
        return objstmChain(place, Key::Length, n, c.loop);
      case Relation::ObjstmN:
        return objstmChain(place, Key::N, n, c.loop);
      case Relation::ObjstmFirst:
        return objstmChain(place, Key::First, n, c.loop);
      case Relation::ObjstmFilter:
        return objstmChain(place, Key::Filter, n, c.loop);
      case Relation::ObjstmDecodeParms:
        return objstmChain(place, Key::DecodeParms, n, c.loop);
      case Relation::ObjstmExtends:
        return objstmChain(place, Key::None, n, c.loop);
      case Relation::StreamLength:
        return objstmChain(streamNear(c.place), Key::Length, n, c.loop);
      case Relation::StreamFilter:
        return objstmChain(streamNear(c.place), Key::Filter, n, c.loop);
      case Relation::Container:
        return containerChain(place, n, c.loop);
      case Relation::Reference:
        return referenceChain(place, n, c.loop);
      case Relation::PageKids:
        return pageKids(n, c.loop);
      case Relation::PageParent:
        return pageParent(n, c.loop);
      case Relation::XrefPrev:
        m_updates.emplace_back(n, c.place);
        m_prevLoop = m_prevLoop || c.loop;
        return;
      case Relation::NameKids:
        return nameKids(n, c.loop);
      case Relation::Annots:
        return annots(n, c.loop);
      case Relation::Fields:
        return fields(n, c.loop);
      case Relation::FieldKids:
        return fieldKids(n, c.loop);
    }
  }

  // Object streams 1 to n, each one's `key` stored in the next (Key::None: each naming the next by
  // /Extends).
  void objstmChain(uint32_t place, Key key, uint32_t n, bool loop) {
    const uint32_t first = newObjstm();
    hang(place, key == Key::None ? Key::Length : key, first);
    uint32_t last = first;
    for (uint32_t k = 1; k < n; ++k) {
      const uint32_t next = newObjstm();
      link(last, key, next);
      last = next;
    }
    if (loop) link(last, key, first);
  }
  void link(uint32_t stream, Key key, uint32_t next) {
    if (key == Key::None)
      object(stream).extends = next;
    else
      enter(holder(key, stream), next);
  }

  // Each container is entered into the next, so its own dictionary becomes a compressed value
  // (holderValue with None). A loop leaves no container standing in the file.
  void containerChain(uint32_t place, uint32_t n, bool loop) {
    const uint32_t first = newObjstm();
    hang(place, Key::Length, first);
    uint32_t last = first;
    for (uint32_t k = 1; k < n; ++k) {
      const uint32_t next = newObjstm();
      enter(last, next);
      last = next;
    }
    if (loop) enter(last, first);
  }

  // count must be at least 1 (parseRecipe ensures it). The last link names what reached the place
  // before; with a loop it names the first link, so the place is no longer reachable.
  void referenceChain(uint32_t place, uint32_t n, bool loop) {
    std::vector<uint32_t> links;
    for (uint32_t k = 0; k < n; ++k) links.push_back(add());
    for (uint32_t k = 0; k + 1 < n; ++k) object(links[k]).body = ref(links[k + 1]);
    object(links.back()).body = loop ? ref(links.front()) : reaching(place);
    redirect(place, links.front());
  }

  // Node k's /Parent is node k - 1, and the first node's is the root, 2. The deepest node lists
  // the page, and with a loop the root again; the page's /Parent becomes that deepest node.
  void pageKids(uint32_t n, bool loop) {
    std::vector<uint32_t> nodes;
    for (uint32_t k = 0; k < n; ++k) nodes.push_back(add());
    for (uint32_t k = 0; k < n; ++k) {
      const std::string kids = k + 1 < n ? ref(nodes[k + 1]) : std::string("{3}") + (loop ? " {2}" : "");
      object(nodes[k]).body =
          "<< /Type /Pages /Parent " + ref(k ? nodes[k - 1] : 2) + " /Kids [" + kids + "] /Count 1 >>";
    }
    m_pagesKids = "[" + ref(nodes.front()) + "]";
    m_pageParent = nodes.back();
  }

  // The root does not list these nodes. The page's /Parent is the first node, each node names the
  // next, and the last holds the page's inherited entries and, for a loop, names the first again.
  // A later page-kids or page-parent chain overwrites m_pageParent.
  void pageParent(uint32_t n, bool loop) {
    std::vector<uint32_t> nodes;
    for (uint32_t k = 0; k < n; ++k) nodes.push_back(add());
    for (uint32_t k = 0; k < n; ++k) {
      std::string body = "<< /Type /Pages /Kids [3 0 R] /Count 1";
      if (k + 1 < n || loop) body += " /Parent " + ref(k + 1 < n ? nodes[k + 1] : nodes.front());
      if (k + 1 == n) body += " /Resources << /Font << /F1 {8} >> >> /Rotate 0";
      object(nodes[k]).body = body + " >>";
    }
    m_pageParent = nodes.front();
    m_pageInherits = true;
  }

  // Every node carries the same /Limits. The leaf names the filespec through {10}; a loop replaces
  // the leaf with a link back to the root node.
  void nameKids(uint32_t n, bool loop) {
    std::vector<uint32_t> nodes;
    for (uint32_t k = 0; k < n; ++k) nodes.push_back(add());
    const std::string limits = " /Limits [(a.txt) (a.txt)]";
    for (uint32_t k = 0; k < n; ++k) {
      if (k + 1 < n)
        object(nodes[k]).body = "<< /Kids [" + ref(nodes[k + 1]) + "]" + limits + " >>";
      else if (loop)
        object(nodes[k]).body = "<< /Kids [" + ref(nodes.front()) + "]" + limits + " >>";
      else
        object(nodes[k]).body = "<< /Names [(a.txt) {10}]" + limits + " >>";
    }
    m_namesRoot = "<< /Kids [" + ref(nodes.front()) + "] >>";
  }

  // The items of an array, as a direct array, or for a loop as an object that lists itself.
  std::string arrayOf(const std::string& items, bool loop) {
    if (!loop) return "[" + items + "]";
    const uint32_t array = add();
    object(array).body = "[" + items + " " + ref(array) + "]";
    return ref(array);
  }

  // The widget and the first link come first. Rectangles step across 500 columns, then up a row: k
  // = 1234 gives x = 254, y = 22.
  void annots(uint32_t n, bool loop) {
    std::string items = "{6} {11}";
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t x = 20 + k % 500, y = 20 + k / 500 % 800;
      items += " " + ref(add("<< /Type /Annot /Subtype /Link /Rect [" + std::to_string(x) + " " +
                             std::to_string(y) + " " + std::to_string(x + 1) + " " + std::to_string(y + 1) +
                             "] /P 3 0 R /Border [0 0 0] >>"));
    }
    m_annots = arrayOf(items, loop);
  }

  // Starts from m_fieldItems, so after a field-kids chain the extra fields join that chain's root.
  // A later field-kids chain sets m_fields again.
  void fields(uint32_t n, bool loop) {
    std::string items = m_fieldItems;
    for (uint32_t k = 0; k < n; ++k) {
      items += " " + ref(add("<< /FT /Tx /T (f" + std::to_string(k) + ") /V (v) >>"));
    }
    m_fields = arrayOf(items, loop);
  }

  // The chain's deepest node lists the signature field, and with a loop the top node again. The
  // signature field gets /Parent set to that deepest node in writeSkeleton.
  void fieldKids(uint32_t n, bool loop) {
    std::vector<uint32_t> nodes;
    for (uint32_t k = 0; k < n; ++k) nodes.push_back(add());
    for (uint32_t k = 0; k < n; ++k) {
      std::string body = "<< /T (k" + std::to_string(k) + ") /Kids [";
      body += k + 1 < n ? ref(nodes[k + 1]) : std::string("{6}") + (loop ? " " + ref(nodes.front()) : "");
      body += "]";
      if (k) body += " /Parent " + ref(nodes[k - 1]);
      object(nodes[k]).body = body + " >>";
    }
    m_fieldParent = nodes.back();
    m_fieldItems = ref(nodes.front());
    m_fields = "[" + m_fieldItems + "]";
  }

  // Every object that may stand in an object stream moves into one.
  void pack() {
    const uint32_t packed = newObjstm();
    for (uint32_t n = 1; n < packed; ++n)
      if (!object(n).stream && !object(n).container) enter(n, packed);
  }

  // "{n}" goes through the chains; ref(n) names the object itself, as the /P and /Parent entries
  // do.
  void writeSkeleton() {
    object(1).body = "<< /Type /Catalog /Pages {2} /AcroForm {4} /Names << /EmbeddedFiles {9} >> >>";
    object(2).body = "<< /Type /Pages /Kids " + m_pagesKids + " /Count 1 >>";
    std::string page = "<< /Type /Page /Parent " + ref(m_pageParent) + " /MediaBox [0 0 595 842]";
    if (!m_pageInherits) page += " /Resources << /Font << /F1 {8} >> >>";
    object(3).body = page + " /Contents {5} /Annots " + m_annots + " >>";
    object(4).body = "<< /Fields " + m_fields + " /SigFlags 3 >>";
    object(6).body =
        "<< /FT /Sig /T (Signature1) /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /F 132 /P 3 0 R";
    if (m_fieldParent) object(6).body += " /Parent " + ref(m_fieldParent);
    object(6).body += std::string(m_recipe.sign ? " /V {7}" : "") + " /AP << /N {12} >> >>";
    // Four ten-digit placeholders and 256 zero hex digits, which coverFile later overwrites in
    // place.
    object(7).body = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [" +
                     fixed(0) + " " + fixed(0) + " " + fixed(0) + " " + fixed(0) + "] /Contents <" +
                     std::string(256, '0') + "> /M (D:20260101120000Z) /Reason (recipe) >>";
    object(8).body = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    object(9).body = m_namesRoot;
    object(10).body = "<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F {13} >> >>";
    object(11).body = "<< /Type /Annot /Subtype /Link /Rect [10 10 20 20] /P 3 0 R /Border [0 0 0] >>";
    // Stream bodies are dictionary entries without "<< >>", which write adds around them with
    // /Length and /Filter.
    object(12).body = "/Type /XObject /Subtype /Form /BBox [0 0 0 0]";
    object(13).body = "/Type /EmbeddedFile";
    object(14).body = "<< /Producer (recipe) /Title (t) >>";
  }

  // `body` with its references resolved, appended to `out`.
  void resolve(const std::string& body, std::string& out) const {
    size_t at = 0;
    for (size_t open; (open = body.find('{', at)) != std::string::npos;) {
      const size_t close = body.find('}', open);
      out.append(body, at, open - at);
      out += reaching(static_cast<uint32_t>(std::stoul(body.substr(open + 1, close - open - 1))));
      at = close + 1;
    }
    out.append(body, at, std::string::npos);
  }

  // The value of a object that is no stream, as the document holds it.
  const std::string& value(uint32_t n) const {
    const Object& o = object(n);
    return o.holds != Key::None || o.objstm || o.body.find('{') != std::string::npos ? m_values[n] : o.body;
  }

  void encode(const Object& o, const std::string& data, std::string& out) const {
    switch (o.coding) {
      case Object::Coding::Hex:
        out = hexEncoded(data);
        return;
      case Object::Coding::Flate:
        out = deflated(data);
        return;
      case Object::Coding::Raw:
        out = data;
    }
  }

  struct Laid {
    std::string data;  // encoded
    uint64_t count = 0, first = 0;
  };

  // An object stream's data from the values of its members.
  void layObjstm(const Object& s, Laid& laid) {
    m_head.clear();
    m_body.clear();
    for (uint32_t m : s.members) {
      m_head += std::to_string(m);
      m_head += ' ';
      m_head += std::to_string(m_body.size());
      m_head += ' ';
      m_body += value(m);
      m_body += '\n';
    }
    laid.count = s.members.size();
    laid.first = m_head.size();
    m_head += m_body;
    encode(s, m_head, laid.data);
  }

  // The values of holders and of object streams listed in others need the layout of the streams,
  // which needs those values: they are written in fixed widths, so the layout made with
  // placeholders is the layout made with the values.
  void layOut() {
    m_values.assign(m_objects.size(), std::string());
    bool placeholders = false;
    for (uint32_t n = 1; n < m_objects.size(); ++n) {
      const Object& o = object(n);
      // A compressed object stream's value is its own dictionary, computed from its own layout.
      if (o.holds != Key::None || (o.objstm && o.container)) {
        m_values[n] = holderValue(o, Laid{});
        placeholders = true;
      } else if (!o.stream && o.body.find('{') != std::string::npos) {
        resolve(o.body, m_values[n]);
      }
    }
    m_laid.assign(m_objects.size(), Laid{});
    for (int pass = 0; pass < (placeholders ? 2 : 1); ++pass) {
      for (uint32_t n = 1; n < m_objects.size(); ++n) {
        const Object& o = object(n);
        if (o.objstm)
          layObjstm(o, m_laid[n]);
        else if (o.stream)
          encode(o, o.data, m_laid[n].data);
      }
      for (uint32_t n = 1; n < m_objects.size(); ++n) {
        const Object& o = object(n);
        if (o.holds != Key::None)
          m_values[n] = holderValue(o, m_laid[o.of]);
        else if (o.objstm && o.container)
          m_values[n] = holderValue(o, m_laid[n]);
      }
    }
  }

  // A /Length holder gives the encoded size of the stream it serves.
  std::string holderValue(const Object& o, const Laid& of) const {
    switch (o.holds) {
      case Key::Length:
        return fixed(of.data.size());
      case Key::N:
        return fixed(of.count);
      case Key::First:
        return fixed(of.first);
      case Key::Filter:
        return "/ASCIIHexDecode";
      case Key::DecodeParms:
        return "<< /Predictor 1 >>";
      case Key::None:
        break;
    }
    return "<< /Type /ObjStm /N " + fixed(of.count) + " /First " + fixed(of.first) + " >>";
  }

  // A stream's entry: the reference to its holder, or `direct`.
  void entry(std::string& out, const char* name, const Object& o, Key key, const std::string& direct) const {
    out += name;
    const uint32_t h = o.holders[static_cast<size_t>(key)];
    out += h ? ref(h) : direct;
  }

  // Object n as it stands in the file, appended to `out`.
  void write(std::string& out, uint32_t n) const {
    const Object& o = object(n);
    out += std::to_string(n);
    out += " 0 obj\n";
    if (!o.stream) {
      out += value(n);
      out += "\nendobj\n";
      return;
    }
    const Laid& l = m_laid[n];
    out += "<< ";
    // An object stream compressed elsewhere is never written here, since document() writes only
    // objects that stand in the file.
    if (o.objstm) {
      entry(out, "/Type /ObjStm /N ", o, Key::N, std::to_string(l.count));
      entry(out, " /First ", o, Key::First, std::to_string(l.first));
      if (o.extends) out += " /Extends " + ref(o.extends);
    } else {
      resolve(o.body, out);
    }
    entry(out, " /Length ", o, Key::Length, std::to_string(l.data.size()));
    if (o.coding == Object::Coding::Hex) entry(out, " /Filter ", o, Key::Filter, "/ASCIIHexDecode");
    // Flate coding always writes /FlateDecode directly; only /DecodeParms may come from a holder.
    if (o.coding == Object::Coding::Flate)
      entry(out, " /Filter /FlateDecode /DecodeParms ", o, Key::DecodeParms, "<< /Predictor 1 >>");
    out += " >>\nstream\n";
    out += l.data;
    out += "\nendstream\nendobj\n";
  }

  // /Root and /Info go through reaching, so chains at the catalog or the information dictionary
  // begin at the trailer.
  std::string trailerEntries(uint32_t size, int64_t prev, bool prevToFill) const {
    std::string t = "/Size " + std::to_string(size) + " /Root " + reaching(1) + " /Info " + reaching(14) +
                    " /ID [<5245434950452D46555A5A2D50444621> <5245434950452D46555A5A2D50444621>]";
    // A ten-zero placeholder that document() fills in for a loop.
    if (prevToFill)
      t += " /Prev " + fixed(0);
    else if (prev >= 0)
      t += " /Prev " + std::to_string(prev);
    return t;
  }

  // A cross-reference section for `numbers`, at the end of `out`; *prevAt is where a /Prev to be
  // filled in stands.
  void writeSection(std::string& out, const std::vector<uint32_t>& numbers,
                    const std::vector<int64_t>& offsets, bool asStream, int64_t prev, bool prevToFill,
                    uint32_t* size, size_t* prevAt) const {
    const int64_t at = static_cast<int64_t>(out.size());
    const auto fill = [&](const std::string& entries) {
      // Called before `entries` is appended, so out.size() is where it starts; 6 skips "/Prev ".
      if (prevToFill && prevAt) *prevAt = out.size() + entries.find("/Prev ") + 6;
    };
    if (!asStream) {
      std::string table = "xref\n0 1\n0000000000 65535 f \n";
      for (size_t i = 0; i < numbers.size();) {
        size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        table += std::to_string(numbers[i]) + " " + std::to_string(j - i + 1) + "\n";
        for (size_t k = i; k <= j; ++k) {
          char line[24];
          std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(offsets[numbers[k]]));
          table += line;
        }
        i = j + 1;
      }
      out += table + "trailer\n";
      const std::string entries = trailerEntries(*size, prev, prevToFill);
      fill("<< " + entries);
      out += "<< " + entries + " >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
      return;
    }
    // The stream takes the next number, and /Size grows to include it.
    const uint32_t self = (*size)++;
    std::vector<std::pair<uint32_t, std::string>> rows;  // number, its seven bytes
    // /W [1 4 4]: the type byte, then two big-endian four-byte fields; type 0 is free, 1 gives an
    // offset, 2 a container and index.
    const auto row = [](int type, uint64_t a, uint64_t b) {
      std::string r(1, static_cast<char>(type));
      for (int s = 24; s >= 0; s -= 8) r += static_cast<char>((a >> s) & 0xFF);
      for (int s = 24; s >= 0; s -= 8) r += static_cast<char>((b >> s) & 0xFF);
      return r;
    };
    std::vector<uint32_t> listed = numbers;
    listed.push_back(self);
    std::string data, index;
    // Only the oldest section lists the free entry 0.
    if (prev < 0) {
      data += row(0, 0, 65535);
      index = "0 1";
    }
    for (size_t i = 0; i < listed.size();) {
      size_t j = i;
      while (j + 1 < listed.size() && listed[j + 1] == listed[j] + 1) ++j;
      index += (index.empty() ? "" : " ") + std::to_string(listed[i]) + " " + std::to_string(j - i + 1);
      for (size_t k = i; k <= j; ++k) {
        const uint32_t n = listed[k];
        if (n == self) {
          data += row(1, static_cast<uint64_t>(at), 0);
        } else if (const Object& o = object(n); o.container && prev < 0) {
          data += row(2, o.container, o.index);
        } else {
          data += row(1, static_cast<uint64_t>(offsets[n]), 0);
        }
      }
      i = j + 1;
    }
    const std::string entries = "/Type /XRef /W [1 4 4] /Index [" + index + "] " +
                                trailerEntries(*size, prev, prevToFill) + " /Length " +
                                std::to_string(data.size());
    std::string head = std::to_string(self) + " 0 obj\n<< ";
    fill(head + entries);
    out += head + entries + " >>\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" + std::to_string(at) +
           "\n%%EOF\n";
  }

  // The signature value at `at` covers the file but its /Contents.
  static void coverFile(std::string& out, size_t at) {
    const size_t range = out.find("/ByteRange [", at), contents = out.find("/Contents <", at);
    if (range == std::string::npos || contents == std::string::npos) return;
    const size_t b = contents + 10, c = out.find('>', b) + 1;
    const std::string values = fixed(0) + " " + fixed(b) + " " + fixed(c) + " " + fixed(out.size() - c);
    out.replace(range + 12, values.size(), values);
  }

  const Recipe& m_recipe;
  std::vector<Object> m_objects;
  // Place number to the object now in front of it.
  std::vector<std::pair<uint32_t, uint32_t>> m_redirect;
  // Count and place of each xref-prev chain, in recipe order.
  std::vector<std::pair<uint32_t, Place>> m_updates;
  bool m_prevLoop = false;
  // The defaults are the skeleton's own structure when no chain changes it.
  std::string m_pagesKids = "[{3}]";
  uint32_t m_pageParent = 2;
  bool m_pageInherits = false;
  std::string m_annots = "[{6} {11}]";
  std::string m_fieldItems = "{6}";
  std::string m_fields = "[{6}]";
  uint32_t m_fieldParent = 0;
  std::string m_namesRoot = "<< /Names [(a.txt) {10}] >>";
  std::vector<std::string> m_values;  // of the objects whose body is not their value
  std::vector<Laid> m_laid;
  // Scratch buffers for layObjstm.
  std::string m_head, m_body;
};

}  // namespace detail

// The document a recipe describes.
inline std::string documentOf(const Recipe& recipe) { return detail::Builder(recipe).document(); }

// The document `data` describes when it is a recipe; nothing when it is not (it is a document
// itself then).
inline std::optional<std::string> expand(const uint8_t* data, size_t size) {
  // Text not starting with the recipe magic is passed back as nothing and left to be read as a
  // document.
  const std::optional<Recipe> recipe = parseRecipe(data, size);
  if (!recipe) return std::nullopt;
  return documentOf(*recipe);
}

}  // namespace pdfrecipe

#endif
