// How the platform resolves a PDF's cross-reference data (platform/src/pdf/XrefTable.h), on files
// written here byte by byte: newer sections take precedence per number and generation, a free entry
// frees its number for older sections, a hybrid section's hidden stream comes between its table's
// entries in use and its free ones, sections that list the same entries again cost no records, a
// /Prev that leads back into the chain ends it and is remembered, entries are read as their stream
// inflates, and comments stand where blanks may.

#include "pdf/XrefTable.h"

#include <vesk/pdf.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

using vesk::pdf::XrefEntry;
using vesk::pdf::XrefTable;

struct Row {
  int number;
  int64_t field2;  // offset, next free number, or object stream
  int field3;      // generation, or index in the object stream
  int type;        // 0 free, 1 in use, 2 compressed
};

// A PDF built section by section; every offset an entry names lies inside the file.
class Pdf {
 public:
  Pdf() : m_bytes("%PDF-1.7\n" + std::string(4000, ' ') + "\n") {}

  // A table of `rows` whose trailer holds `extra`; where it starts.
  int64_t table(const std::vector<Row>& rows, const std::string& extra = "") {
    const int64_t at = static_cast<int64_t>(m_bytes.size());
    m_bytes += "xref\n";
    for (const Row& r : rows) {
      char line[64];
      std::snprintf(line, sizeof line, "%d 1\n%010lld %05d %c \n", r.number, static_cast<long long>(r.field2),
                    r.field3, r.type == 0 ? 'f' : 'n');
      m_bytes += line;
    }
    m_bytes += "trailer\n<< /Size 100 /Root 1 0 R" + extra + " >>\n";
    return at;
  }

  // A cross-reference stream, object `number`, of `rows` (each its own subsection, or with
  // `index` the subsections it names), its data Flate-compressed when `deflated`.
  int64_t stream(int number, const std::vector<Row>& rows, const std::string& extra = "",
                 const std::string& index = "", bool deflated = false) {
    const int64_t at = static_cast<int64_t>(m_bytes.size());
    std::string data, pairs;
    for (const Row& r : rows) {
      data += static_cast<char>(r.type);
      for (int b = 3; b >= 0; --b) data += static_cast<char>((r.field2 >> (8 * b)) & 0xFF);
      data += static_cast<char>((r.field3 >> 8) & 0xFF);
      data += static_cast<char>(r.field3 & 0xFF);
      pairs += " " + std::to_string(r.number) + " 1";
    }
    std::string filter;
    if (deflated) {
      std::string packed(compressBound(static_cast<uLong>(data.size())), '\0');
      uLongf size = static_cast<uLongf>(packed.size());
      EXPECT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &size,
                         reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size())),
                Z_OK);
      packed.resize(size);
      data = packed;
      filter = " /Filter /FlateDecode";
    }
    m_bytes += std::to_string(number) + " 0 obj\n<< /Type /XRef /Size 100 /Root 1 0 R /W [1 4 2] /Index [" +
               (index.empty() ? pairs : index) + " ] /Length " + std::to_string(data.size()) + filter +
               extra + " >>\nstream\n" + data + "\nendstream\nendobj\n";
    return at;
  }

  int64_t size() const { return static_cast<int64_t>(m_bytes.size()); }

  void end(int64_t section, const std::string& between = "\n") {
    m_bytes += "startxref" + between + std::to_string(section) + "\n%%EOF\n";
  }

  // The table read from the file; its code in *code.
  XrefTable read(int* code) const {
    char path[] = "/tmp/vesk-xref-XXXXXX";
    const int fd = ::mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, m_bytes.data(), m_bytes.size()), static_cast<ssize_t>(m_bytes.size()));
    XrefTable table;
    *code = XrefTable::read(fd, 0, static_cast<int64_t>(m_bytes.size()), &table);
    ::close(fd);
    ::unlink(path);
    return table;
  }

 private:
  std::string m_bytes;
};

int64_t offsetOf(const XrefTable& t, uint32_t number, uint16_t generation) {
  const XrefEntry* e = t.find(number, generation);
  return e && e->kind == XrefEntry::Kind::InUse ? e->offset() : -2;
}

TEST(XrefTable, NewerSectionsTakePrecedenceAndFreeTheirNumbers) {
  Pdf pdf;
  const int64_t base = pdf.table({{1, 100, 0, 1}, {2, 200, 0, 1}, {3, 300, 0, 1}, {4, 400, 0, 1}});
  // 2 moves, 3 is freed, 4 gets a new generation (its older one stays reachable by its own).
  const int64_t update =
      pdf.table({{2, 250, 0, 1}, {3, 4, 1, 0}, {4, 450, 1, 1}}, " /Prev " + std::to_string(base));
  pdf.end(update);
  int code = -1;
  const XrefTable t = pdf.read(&code);
  ASSERT_EQ(code, VESK_OK);
  EXPECT_EQ(offsetOf(t, 1, 0), 100);
  EXPECT_EQ(offsetOf(t, 2, 0), 250);
  EXPECT_EQ(t.find(3, 0), nullptr);
  EXPECT_EQ(offsetOf(t, 4, 1), 450);
  EXPECT_EQ(offsetOf(t, 4, 0), 400);
  EXPECT_EQ(t.rank(*t.find(4, 1)), 0u);
  EXPECT_EQ(t.rank(*t.find(4, 0)), 1u);
  EXPECT_EQ(t.count(), 4u);
  EXPECT_FALSE(t.looped());
  std::vector<std::pair<uint32_t, uint16_t>> order;
  t.forEach([&](const XrefEntry& e) { order.emplace_back(e.number, e.generation); });
  EXPECT_EQ(order, (std::vector<std::pair<uint32_t, uint16_t>>{{1, 0}, {2, 0}, {4, 1}, {4, 0}}));
}

TEST(XrefTable, HiddenStreamComesBetweenTheTablesEntriesInUseAndItsFreeOnes) {
  Pdf pdf;
  const int64_t base = pdf.table({{1, 100, 0, 1}, {5, 500, 0, 1}});
  // The hybrid writer moved 5 into object stream 9 and marked it free in the table.
  const int64_t hidden = pdf.stream(20, {{5, 9, 0, 2}, {9, 900, 0, 1}});
  const int64_t update =
      pdf.table({{5, 0, 1, 0}}, " /Prev " + std::to_string(base) + " /XRefStm " + std::to_string(hidden));
  pdf.end(update);
  int code = -1;
  const XrefTable t = pdf.read(&code);
  ASSERT_EQ(code, VESK_OK);
  const XrefEntry* moved = t.find(5, 0);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->kind, XrefEntry::Kind::Compressed);
  EXPECT_EQ(moved->stream(), 9u);
  EXPECT_TRUE(t.isSectionStream(hidden));
}

TEST(XrefTable, SectionsListingTheSameEntriesAgainCostNoMoreRecords) {
  Pdf pdf;
  std::vector<Row> rows;
  for (int n = 1; n <= 1000; ++n) rows.push_back({n, 100 + n, 0, 1});
  int64_t prev = pdf.table(rows);
  for (int section = 0; section < 40; ++section)
    prev = pdf.stream(2000 + section, rows, " /Prev " + std::to_string(prev));
  pdf.end(prev);
  int code = -1;
  const XrefTable t = pdf.read(&code);
  ASSERT_EQ(code, VESK_OK);
  EXPECT_EQ(t.count(), 1000u);
  EXPECT_EQ(t.sections(), 41u);
}

// Entries are read as the data inflates, an entry of seven bytes now and then written in two
// pieces; subsections of any size, none among them, take them in turn, and the data must hold
// every entry /Index names.
TEST(XrefTable, EntriesAreReadAsTheStreamInflates) {
  Pdf pdf;
  std::vector<Row> rows;
  // Each number its own generation, so that an entry read at another's place shows.
  for (int n = 1; n <= 9000; ++n) rows.push_back({n, 100 + n % 3000, n, 1});
  const int64_t at = pdf.stream(9999, rows, "", "1 4000 4001 0 4001 4999 9000 1", true);
  pdf.end(at);
  int code = -1;
  const XrefTable t = pdf.read(&code);
  ASSERT_EQ(code, VESK_OK);
  EXPECT_EQ(t.count(), 9000u);
  for (uint32_t n = 1; n <= 9000; ++n)
    ASSERT_EQ(offsetOf(t, n, static_cast<uint16_t>(n)), 100 + n % 3000) << n;
  EXPECT_EQ(t.highestListed(), 9000);

  Pdf shorter;
  shorter.end(shorter.stream(9999, rows, "", "1 9001", true));
  shorter.read(&code);
  EXPECT_EQ(code, VESK_PDF_E_DAMAGED);
}

TEST(XrefTable, APrevBackIntoTheChainEndsItAndIsRemembered) {
  Pdf pdf;
  pdf.table({{1, 100, 0, 1}});
  // The update's /Prev names its own section: the first section is read by no one.
  const int64_t own = pdf.size();
  ASSERT_EQ(pdf.table({{2, 200, 0, 1}}, " /Prev " + std::to_string(own)), own);
  pdf.end(own);
  int code = -1;
  const XrefTable t = pdf.read(&code);
  ASSERT_EQ(code, VESK_OK);
  EXPECT_TRUE(t.looped());
  EXPECT_EQ(t.sections(), 1u);
  EXPECT_NE(t.find(2, 0), nullptr);
  EXPECT_EQ(t.find(1, 0), nullptr);
}

// A /Prev or /XRefStm must lead to a section. Offset 0 is the header: a chain that stopped there
// would read the newest revision as the whole document, its older objects read by no one. An
// offset in the blanks before a section still leads to it.
// Where a newer section's link points, counted from the first section's offset.
enum class Target { Header, IntoTheSection, BlanksBefore };

struct LinkCase {
  const char* name;
  const char* key;  // "Prev" or "XRefStm"
  bool stream;      // the newer section is a cross-reference stream
  Target target;
  int code;
};

const LinkCase kLinkCases[] = {
    {"table_prev_zero", "Prev", false, Target::Header, VESK_PDF_E_DAMAGED},
    {"stream_prev_zero", "Prev", true, Target::Header, VESK_PDF_E_DAMAGED},
    {"xrefstm_zero", "XRefStm", false, Target::Header, VESK_PDF_E_DAMAGED},
    {"prev_inside_the_section", "Prev", false, Target::IntoTheSection, VESK_PDF_E_DAMAGED},
    {"prev_in_blanks_before_the_section", "Prev", false, Target::BlanksBefore, VESK_OK},
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

class XrefLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(XrefLinks, LeadToASectionOrTheDocumentIsDamaged) {
  const LinkCase& c = GetParam();
  Pdf pdf;
  const int64_t first = pdf.table({{1, 100, 0, 1}});
  const int64_t target = c.target == Target::Header           ? 0
                         : c.target == Target::IntoTheSection ? first + 2
                                                              : first - 3;
  const std::string link = std::string(" /") + c.key + " " + std::to_string(target);
  const int64_t newest =
      c.stream ? pdf.stream(20, {{2, 200, 0, 1}}, link) : pdf.table({{2, 200, 0, 1}}, link);
  pdf.end(newest);
  int code = -1;
  const XrefTable t = pdf.read(&code);
  ASSERT_EQ(code, c.code);
  if (code == VESK_OK) {
    EXPECT_EQ(offsetOf(t, 1, 0), 100);
    EXPECT_EQ(offsetOf(t, 2, 0), 200);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, XrefLinks, ::testing::ValuesIn(kLinkCases),
                         [](const ::testing::TestParamInfo<LinkCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(XrefTable, CommentsStandWhereBlanksMay) {
  Pdf pdf;
  const int64_t at = pdf.table({{1, 100, 0, 1}}, " % inside the trailer\n");
  pdf.end(at, "\n% the offset follows\n");
  int code = -1;
  const XrefTable t = pdf.read(&code);
  ASSERT_EQ(code, VESK_OK);
  EXPECT_EQ(offsetOf(t, 1, 0), 100);
}

}  // namespace
