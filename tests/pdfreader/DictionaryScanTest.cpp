// The type a page tree's walk reads from a dictionary's bytes (platform/src/pdf/DictionaryScan.h):
// the /Type of the dictionary's own level, as PoDoFo's parse of the same bytes gives it, or nothing
// where the bytes do not read as a dictionary (and the object is parsed instead); and the bytes of
// a value kept for a parse of its own.

#include "pdf/DictionaryScan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct ScanCase {
  const char* name;
  std::string bytes;
  std::optional<std::string> type;
};

std::optional<std::string> scanned(const std::string& bytes) {
  vesk::pdf::ViewBytes in(bytes);
  static constexpr const char* kKeys[] = {"Type"};
  vesk::pdf::ScannedEntry type[1];
  if (!vesk::pdf::scanEntries(in, kKeys, type)) return std::nullopt;
  return type[0].name;
}

class DictionaryScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(DictionaryScan, TellsTheDictionarysOwnType) { EXPECT_EQ(scanned(GetParam().bytes), GetParam().type); }

std::string nested(int depth) {
  return "<< /A " + std::string(depth, '[') + std::string(depth, ']') + " /Type /Page >>";
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, DictionaryScan,
    ::testing::Values(ScanCase{"page", "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] >>", "Page"},
                      ScanCase{"no_blanks", "<</Type/Pages/Kids[4 0 R 5 0 R]/Count 2>>", "Pages"},
                      ScanCase{"name_value_type", "<< /Subtype /Type /Type /Page >>", "Page"},
                      ScanCase{"last_one_counts", "<< /Type /Pages /Type /Page >>", "Page"},
                      ScanCase{"reference_is_no_direct_type", "<< /Type 5 0 R >>", ""},
                      ScanCase{"no_type", "<< /Parent 3 0 R >>", ""},
                      ScanCase{"escaped_key_and_value", "<< /T#79pe /P#61ge >>", "Page"},
                      ScanCase{"strings_and_comments",
                               "<< /A (>> and (nested) \\) ) /B <3E3E> % /Type /Font >>\n /Type /Page >>",
                               "Page"},
                      ScanCase{"nested_types_ignored",
                               "<< /R << /Type /Font >> /A [1 [2] << /Type /X >>] /Type /Page >>", "Page"},
                      ScanCase{"deep_but_within", nested(100), "Page"},
                      ScanCase{"beyond_the_nesting_bound", nested(200), std::nullopt},
                      ScanCase{"unterminated", "<< /Type /Page", std::nullopt},
                      ScanCase{"key_no_name", "<< 5 /Type /Page >>", std::nullopt},
                      ScanCase{"value_missing", "<< /Type >>", std::nullopt},
                      ScanCase{"array", "[ /Type /Page ]", std::nullopt},
                      ScanCase{"unbalanced_close", "<< /A [1 >> /Type /Page >>", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The bytes a walk of a form keeps of a field's /T, to parse them apart: the value as it stands,
// strings with their delimiters and escapes; of a reference its object number alone.
struct TextCase {
  const char* name;
  std::string bytes;
  std::optional<std::string> text;  // of /T; nothing where it is absent or the bytes do not read
};

std::optional<std::string> keptText(const std::string& bytes) {
  vesk::pdf::ViewBytes in(bytes);
  static constexpr const char* kKeys[] = {"Kids", "T"};
  vesk::pdf::ScannedEntry scanned[2];
  if (!vesk::pdf::scanEntries(in, kKeys, scanned, vesk::pdf::ScanText::Keep) || !scanned[1].present)
    return std::nullopt;
  return scanned[1].text;
}

class DictionaryText : public ::testing::TestWithParam<TextCase> {};

TEST_P(DictionaryText, KeepsTheValuesBytes) { EXPECT_EQ(keptText(GetParam().bytes), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Bytes, DictionaryText,
    ::testing::Values(TextCase{"literal", "<< /FT /Tx /T (f12) /V (12) >>", "(f12)"},
                      TextCase{"escapes_and_parentheses", "<< /T (a\\) (b) \\061) >>", "(a\\) (b) \\061)"},
                      TextCase{"hexadecimal", "<</T<FEFF0041>/Kids[3 0 R]>>", "<FEFF0041>"},
                      TextCase{"reference", "<< /T 12 0 R >>", "12"},
                      TextCase{"name", "<< /T /Name >>", "/Name"},
                      TextCase{"array", "<< /T [(a) <62>] >>", "[(a) <62>]"},
                      TextCase{"last_one_counts", "<< /T (a) /Kids [] /T (b) >>", "(b)"},
                      TextCase{"nested_one_not_kept", "<< /Parent << /T (up) >> /T (own) >>", "(own)"},
                      TextCase{"absent", "<< /FT /Tx >>", std::nullopt},
                      TextCase{"unterminated", "<< /T (f12", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
