/*
 * Builds and inspects PDF fixtures for the tests. Variant documents come from Python scripts under
 * tests/pki and from qpdf, and are cached in a shared fixture cache. Most generators go through
 * keptOutput: each kept* function hands it a lambda that writes into a fresh temporary path, and
 * keptOutput renames the result into place under a FixtureLock. The cache key joins the script's
 * bytes, the input's bytes and the arguments. The other functions read results back from
 * documents: byte ranges, cross-reference sections, qpdf's view of objects, pdfsig reports and the
 * library's signature getters.
 */
#include "support/TestPdfs.h"

#include <vesk/pdf.h>

#include "support/WriteRoads.h"

#include "support/KeptAnswer.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>

namespace testutil {

// The folder is computed once per program, because a function-local static is initialised only on
// first use. PDF_PKI_DIR is set to pkiDir() through a ScopedEnv that lives only inside the lambda,
// so make-pdfs.sh is found or run with that PKI.
const std::string& pdfDir() {
  static const std::string dir = [] {
    ScopedEnv pki("PDF_PKI_DIR", pkiDir().c_str());
    return cachedScriptOutput("make-pdfs.sh", pkiDir());
  }();
  return dir;
}

// Joins the names without checking that the file exists. The first call triggers pdfDir's one-time
// build.
std::string pdfPath(const std::string& name) { return pdfDir() + "/" + name; }

std::vector<std::array<int64_t, 4>> byteRangesOf(const std::string& pdf) {
  // The pattern runs only over a short window at each "/ByteRange": std::regex over a document of
  // a hundred MiB takes minutes in a sanitizer build.
  static const std::regex pattern(R"(^/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*\])");
  // The ^ in the pattern ties each match to the start of the window, which is the "/ByteRange"
  // just found. An array whose closing bracket lies more than 1024 bytes after the key is not
  // matched.
  constexpr size_t kWindow = 1024;
  std::vector<std::array<int64_t, 4>> ranges;
  // Every occurrence is tried in file order, advancing one byte past the last hit. An occurrence
  // not followed by a four-number array, such as a name inside other text, adds nothing, so the
  // result may be shorter than the count of "/ByteRange" strings.
  for (size_t at = pdf.find("/ByteRange"); at != std::string::npos; at = pdf.find("/ByteRange", at + 1)) {
    const std::string window = pdf.substr(at, kWindow);
    std::smatch m;
    if (std::regex_search(window, m, pattern))
      ranges.push_back({std::stoll(m[1]), std::stoll(m[2]), std::stoll(m[3]), std::stoll(m[4])});
  }
  return ranges;
}

// Concatenates the two signed spans [r0, r0+r1) and [r2, r2+r3). For example, {0, 100, 200, 50}
// yields bytes 0–99 followed by 200–249. std::string::substr clips a length that runs past the
// end, and throws std::out_of_range when a start lies beyond the size.
std::string rangeBytes(const std::string& pdf, const std::array<int64_t, 4>& r) {
  return pdf.substr(static_cast<size_t>(r[0]), static_cast<size_t>(r[1])) +
         pdf.substr(static_cast<size_t>(r[2]), static_cast<size_t>(r[3]));
}

namespace {

std::string pdfScript(const std::string& script) {
  // Every script lives in the source tree's pki folder, so the path does not depend on the build
  // directory.
  return std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/" + script;
}

// Runs tests/pki/`script` with `arguments`; false, with its output on stderr, when it fails.
bool runPdfScript(const std::string& script, const std::vector<std::string>& arguments) {
  // The interpreter is named by absolute path rather than looked up, followed by the script and
  // then the caller's arguments in order.
  std::vector<std::string> argv{"/usr/bin/python3", pdfScript(script)};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::string log;
  // A zero status from run counts as success. The collected log is printed only when the script
  // fails.
  if (run(argv, &log) == 0) return true;
  std::fprintf(stderr, "%s failed:\n%s\n", script.c_str(), log.c_str());
  return false;
}

bool closedTemporaryFile(char* pattern) {
  // mkstemp replaces the trailing XXXXXX of `pattern` in place and creates the file. The
  // descriptor is closed at once, because only the name is needed for the script to write to. The
  // result is false if either the creation or the close fails.
  const int fd = ::mkstemp(pattern);
  return fd >= 0 && ::close(fd) == 0;
}

// What `make` writes for `script` run on `in` with `arguments`: a file, or a folder when `folder`,
// of the fixture cache, made at the first call. Programs that ask at once wait for the one that
// makes it (FixtureLock); it writes into a place of its own and renames that, so whatever stands
// under the final name is complete, also for a program that looks without the lock.
std::string keptOutput(const std::string& script, const std::string& in, const std::string& arguments,
                       bool folder, const std::function<bool(const std::string&)>& make) {
  static std::mutex lock;
  // Each input path is read and hashed only once per program. An input whose bytes change later in
  // the same run keeps its first key.
  static std::map<std::string, std::string> inputKeys;  // an input's path, the key of its bytes
  std::string inputKey;
  {
    // The lock covers both the lookup and the emplace, so two threads never insert into the map at
    // the same time.
    const std::lock_guard<std::mutex> hold(lock);
    auto known = inputKeys.find(in);
    if (known == inputKeys.end()) known = inputKeys.emplace(in, textKey(readFile(in))).first;
    inputKey = known->second;
  }
  const std::filesystem::path root = std::filesystem::path(fixtureCacheRoot()) / script;
  // The key changes when the script, the input bytes or the arguments change. The NUL separators
  // keep field boundaries apart, so "a" with "bc" does not hash like "ab" with "c".
  const std::string key = textKey(readFile(pdfScript(script)) + '\0' + inputKey + '\0' + arguments);
  // A folder entry has no ".pdf" suffix, so a folder and a file made by the same script with the
  // same key cannot share a name.
  const std::string final = (root / (folder ? key : key + ".pdf")).string();
  // Fast path without the lock: whatever stands under the final name is complete, because it only
  // ever arrives there by rename.
  if (fileExists(final)) return final;
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  // The lock is held until the function returns. The second check below is needed because another
  // program may have made the entry while this one was waiting.
  const FixtureLock made(final);
  if (fileExists(final)) return final;
  // The work path sits in the same folder as the final name, so the rename stays within one
  // directory. The XXXXXX suffix is replaced by mkdtemp or mkstemp.
  std::string work = (root / (key + ".new-XXXXXX")).string();
  // In folder mode an empty directory is created; otherwise an empty closed file is created, which
  // the script overwrites.
  if (folder ? ::mkdtemp(work.data()) == nullptr : !closedTemporaryFile(work.data())) {
    std::fprintf(stderr, "cannot create a file in %s\n", root.c_str());
    return std::string();
  }
  // The rename happens only when make reports success. A failed rename is swallowed in `ec` and
  // shows up as a missing final name below.
  if (make(work)) std::filesystem::rename(work, final, ec);
  // Removes what is left at the work path: the whole attempt if make failed or the rename failed.
  // After a successful rename nothing stands there any more.
  std::filesystem::remove_all(work, ec);
  // An empty string is the failure signal that every caller in this file checks.
  return fileExists(final) ? final : std::string();
}

}  // namespace

std::string nestedPdf(const std::string& in, const std::string& out, const std::string& where,
                      const std::string& kind, int depth, int pad) {
  // The depth and padding are passed as decimal text after the positional paths. The caller's
  // `out` is returned only when the script exits with zero.
  return runPdfScript("nest-pdf.py", {in, out, where, kind, std::to_string(depth), std::to_string(pad)})
             ? out
             : std::string();
}

bool nestedPdfs(const std::string& in, const std::string& folder, const std::string& where) {
  // With "--every" the script writes all kinds and depths into `folder`, named as nestedPdfIn
  // expects.
  return runPdfScript("nest-pdf.py", {in, folder, where, "--every"});
}

std::string nestedPdfIn(const std::string& folder, const std::string& kind, int depth) {
  // For example, kind "x" at depth 3 gives folder/x-3.pdf. The result is empty when the script did
  // not make that combination.
  const std::string file = folder + "/" + kind + "-" + std::to_string(depth) + ".pdf";
  return fileExists(file) ? file : std::string();
}

std::string bombPdf(const std::string& in, const std::string& out, int mib, bool listed) {
  // The size goes to the script in MiB as decimal text, and the flag as the word "listed" or
  // "unlisted".
  return runPdfScript("bomb-pdf.py", {in, out, std::to_string(mib), listed ? "listed" : "unlisted"})
             ? out
             : std::string();
}

std::string keptNestedPdf(const std::string& in, const std::string& where, const std::string& kind,
                          int depth) {
  // One cached folder per input and `where` holds every kind and depth, so all kinds and depths
  // share a single script run. The key's argument text is just `where`.
  const std::string folder = keptOutput("nest-pdf.py", in, where, true,
                                        [&](const std::string& out) { return nestedPdfs(in, out, where); });
  return folder.empty() ? std::string() : nestedPdfIn(folder, kind, depth);
}

std::string keptPaddedNestedPdf(const std::string& in, const std::string& where, const std::string& kind,
                                int depth, int pad) {
  // One cached file per combination. The space-joined text, for example "w k 4 16", keys it apart
  // from the folder form above, which also uses nest-pdf.py.
  const std::string arguments = where + " " + kind + " " + std::to_string(depth) + " " + std::to_string(pad);
  return keptOutput("nest-pdf.py", in, arguments, false, [&](const std::string& out) {
    return !nestedPdf(in, out, where, kind, depth, pad).empty();
  });
}

std::string keptBombPdf(const std::string& in, int mib, bool listed) {
  // The key's argument text is, for example, "64 listed", so each size and flag pair is built
  // once.
  return keptOutput("bomb-pdf.py", in, std::to_string(mib) + (listed ? " listed" : " unlisted"), false,
                    [&](const std::string& out) { return !bombPdf(in, out, mib, listed).empty(); });
}

std::string keptUpdatedPdf(const UpdateCase& c, int pad) {
  std::vector<std::string> options = c.options;
  // A pad of zero adds nothing. Otherwise "--pad" and its value follow the case's own options.
  if (pad) options.insert(options.end(), {"--pad", std::to_string(pad)});
  std::string arguments;
  // Each option is terminated by a newline in the key, so options that contain spaces stay
  // distinct. For example, {"--a", "b"} with pad 4 gives "--a\nb\n--pad\n4\n".
  for (const std::string& o : options) arguments += o + '\n';
  // The case names its input by file name within pdfDir.
  const std::string in = pdfPath(c.input);
  return keptOutput("update-pdf.py", in, arguments, false, [&](const std::string& out) {
    std::vector<std::string> argv{in, out};
    argv.insert(argv.end(), options.begin(), options.end());
    return runPdfScript("update-pdf.py", argv);
  });
}

std::string keptOpenBenchPdf(const std::string& name) {
  const std::string base = pdfPath("base.pdf");
  // One folder per benchmark name, keyed on base.pdf's bytes and the name.
  const std::string folder = keptOutput("open-bench-pdfs.py", base, name, true, [&](const std::string& out) {
    std::error_code ec;
    // The script expects base.pdf and the signer's certificate, key and intermediate certificate
    // beside its output, so they are copied into the work folder first.
    for (const char* file : {"base.pdf", "signer.pem", "signer.key", "inter.pem"})
      std::filesystem::copy_file(pdfPath(file), out + "/" + file, ec);
    // The script runs only when `ec` holds no error after the copies.
    return !ec && runPdfScript("open-bench-pdfs.py", {out, name});
  });
  const std::string file = folder + "/" + name + ".pdf";
  // Empty when the folder could not be made or the script did not write `name`.pdf into it.
  return !folder.empty() && fileExists(file) ? file : std::string();
}

std::string keptCertEncryptedPdf(const std::string& name) {
  const std::string base = pdfPath("base.pdf");
  // The PKI's folder names its own key: another PKI makes other documents.
  const std::string folder =
      keptOutput("cert-encrypted-pdfs.py", base, pkiDir(), true, [&](const std::string& out) {
        // The two recipients' certificates come from the current PKI. The documents are encrypted
        // to them, so they must match the keys the tests later decrypt with.
        return runPdfScript("cert-encrypted-pdfs.py",
                            {base, out, pkiPath("crypt-anna.pem"), pkiPath("crypt-bert.pem")});
      });
  // `name` is used as given, with no extension appended.
  const std::string file = folder + "/" + name;
  return !folder.empty() && fileExists(file) ? file : std::string();
}

std::string keptRestrictedPdf(const std::string& name) {
  const std::string base = pdfPath("base.pdf");
  // The PKI's folder names its own signer: another PKI makes other documents.
  const std::string folder =
      keptOutput("restricted-pdfs.py", base, pkiDir(), true, [&](const std::string& out) {
        // The signer's certificate, key and intermediate certificate all come from the same PKI
        // folder that keys the cache entry.
        return runPdfScript("restricted-pdfs.py",
                            {base, out, pkiPath("signer.pem"), pkiPath("signer.key"), pkiPath("inter.pem")});
      });
  const std::string file = folder + "/" + name;
  return !folder.empty() && fileExists(file) ? file : std::string();
}

std::string keptTreePdf(const std::string& in, const std::string& shape) {
  // The argument text is fixed, so each input has one folder holding every shape.
  const std::string folder = keptOutput("tree-pdf.py", in, "--every", true, [&](const std::string& out) {
    return runPdfScript("tree-pdf.py", {in, out, "--every"});
  });
  const std::string file = folder + "/" + shape + ".pdf";
  return !folder.empty() && fileExists(file) ? file : std::string();
}

namespace {

constexpr unsigned kForm = kSignatures | kEverything;  // the signatures or the form do not read
// These are flags combined with |, so one unsigned field of a case can hold several expectations.
// kAll sets all seven flags named here.
constexpr unsigned kAll =
    kPageTree | kWidgetPage | kNameTree | kPageBox | kSignatures | kEverything | kWriteChecks;

}  // namespace

// Counted as pdfsig counts its valid signatures, except where poppler cannot read what qpdf reads
// (a hybrid section's hidden entry for a number its table marks free, a type field wider than four
// bytes, "startxref +N", a comment between "startxref" and the offset of a cross-reference
// stream) or finds a signature through a page's widgets in a form that does not read; nested
// beyond the platform's bounds, refused. A chain of object streams, each decoded with an entry
// (/Length, /N, /First, /Filter, /DecodeParms) that the next one stores, is refused from its first
// link, as the format keeps such objects out of object streams: qpdf and pdfsig follow a thousand
// links (qpdf ends with SIGSEGV at 10,000; poppler says "Bad 'Length' attribute" from some 300 on
// and finds the signature by scanning the file); streams that /Extends one another are read, as no
// reader needs /Extends to find an object. Where a /Prev loop, or a /Prev of 0 (the header, no
// section), leaves the document's own objects in no section read, poppler rebuilds the table and
// finds the signature of a document of tables, but none in one of object streams; qpdf warns or
// fails, and the platform refuses the document.
// clang-format off
const std::vector<XrefCase> kXrefCases = {
    {"hybrid_page_free_tables", "tables", {"hybrid", "--object", "page"}, 1, 1, 0, true},
    {"hybrid_page_omit_tables", "tables", {"hybrid", "--object", "page", "--table-entry", "omit"}, 1, 1, 0, false},
    {"hybrid_page_prev_free_tables", "tables", {"hybrid", "--object", "page", "--table-entry", "prev-free"}, 1, 1, 0, false},
    {"hybrid_catalog_free_tables", "tables", {"hybrid", "--object", "catalog"}, 1, 1, 0, true},
    {"hybrid_acroform_free_tables", "tables", {"hybrid", "--object", "acroform"}, 1, 1, 0, true},
    {"hybrid_acroform_omit_tables", "tables", {"hybrid", "--object", "acroform", "--table-entry", "omit"}, 1, 1, 0, false},
    {"hybrid_all_free_tables", "tables", {"hybrid-all"}, 1, 1, 0, true},
    {"hybrid_page_free_streams", "streams", {"hybrid", "--object", "page"}, 1, 1, 0, true},
    {"hybrid_catalog_free_streams", "streams", {"hybrid", "--object", "catalog"}, 1, 1, 0, true},
    {"hybrid_acroform_free_streams", "streams", {"hybrid", "--object", "acroform"}, 1, 0, 0, true},
    {"hybrid_acroform_prev_free_streams", "streams", {"hybrid", "--object", "acroform", "--table-entry", "prev-free"}, 1, 1, 0, false},
    {"hybrid_all_free_streams", "streams", {"hybrid-all"}, 1, 1, 0, true},
    {"hybrid_fresh", "unsigned", {"hybrid-fresh"}, 1, 1, 0, true},
    {"type2_in_page_tables", "tables", {"type2-page"}, VESK_PDF_E_DAMAGED, 1, kForm, true},
    {"type2_in_dictionary_tables", "tables", {"type2-dict"}, VESK_PDF_E_DAMAGED, 1, kForm, false},
    {"type2_in_integer_tables", "tables", {"type2-integer"}, VESK_PDF_E_DAMAGED, 1, kForm, false},
    {"type2_in_content_tables", "tables", {"type2-content"}, VESK_PDF_E_DAMAGED, 1, kForm, false},
    {"objstm_in_itself_tables", "tables", {"objstm-self"}, VESK_PDF_E_DAMAGED, 1, kForm, true},
    {"objstm_in_objstm_tables", "tables", {"objstm-nested"}, VESK_PDF_E_DAMAGED, 1, kForm, false},
    {"type2_catalog_in_page_tables", "tables", {"type2-page", "--object", "catalog"}, VESK_PDF_E_DAMAGED, 1, kAll, true},
    {"type2_in_page_streams", "streams", {"type2-page"}, VESK_PDF_E_DAMAGED, 1, kForm, true},
    {"objstm_in_itself_streams", "streams", {"objstm-self"}, VESK_PDF_E_DAMAGED, 1, kForm, false},
    {"unlisted_kid_tables", "tables", {"unlisted-kid"}, 1, 1, kPageTree, true},
    {"missing_kid_tables", "tables", {"missing-kid"}, 1, 1, kPageTree, false},
    {"unlisted_kid_streams", "streams", {"unlisted-kid"}, 1, 1, kPageTree, true},
    {"prev_self_tables", "tables", {"prev-self"}, 1, 1, 0, true},
    {"prev_pair_tables", "tables", {"prev-pair"}, 1, 1, 0, false},
    {"xrefstm_self_tables", "tables", {"xrefstm-self"}, 1, 1, 0, true},
    {"xrefstm_prev_tables", "tables", {"xrefstm-prev"}, 1, 1, 0, true},
    {"prev_self_streams", "streams", {"prev-self"}, 1, 1, 0, true},
    {"prev_pair_streams", "streams", {"prev-pair"}, 1, 1, 0, false},
    {"xrefstm_self_streams", "streams", {"xrefstm-self"}, 1, 1, 0, false},
    {"prev_self_update_tables", "tables", {"prev-self-update"}, VESK_PDF_E_DAMAGED, 1, kAll, true},
    {"prev_self_update_streams", "streams", {"prev-self-update"}, VESK_PDF_E_DAMAGED, 0, kAll, false},
    {"prev_zero_tables", "tables", {"prev-zero"}, VESK_PDF_E_DAMAGED, 1, kAll, true},
    {"prev_zero_streams", "streams", {"prev-zero"}, VESK_PDF_E_DAMAGED, 0, kAll, false},
    {"chain_127_tables", "tables", {"chain", "--revisions", "127"}, 1, 1, 0, false},
    {"chain_128_tables", "tables", {"chain", "--revisions", "128"}, 1, 1, 0, true},
    {"chain_1000_tables", "tables", {"chain", "--revisions", "1000"}, 1, 1, 0, false},
    {"chain_10000_tables", "tables", {"chain", "--revisions", "10000"}, 1, 1, 0, false},
    {"chain_128_streams", "streams", {"chain", "--revisions", "128"}, 1, 1, 0, true},
    {"chain_10000_streams", "streams", {"chain", "--revisions", "10000"}, 1, 1, 0, false},
    {"wide_5_tables", "tables", {"wide", "--width", "5"}, 1, 1, 0, false},
    {"wide_8_tables", "tables", {"wide", "--width", "8"}, 1, 1, 0, true},
    {"wide_all_5_tables", "tables", {"wide-all", "--width", "5"}, 1, 1, 0, false, false, true},
    {"wide_all_8_tables", "tables", {"wide-all", "--width", "8"}, 1, 1, 0, false, false, true},
    {"wide_8_streams", "streams", {"wide", "--width", "8"}, 1, 1, 0, false},
    {"wide_all_6_streams", "streams", {"wide-all", "--width", "6"}, 1, 0, 0, false},
    {"wide_all_8_streams", "streams", {"wide-all", "--width", "8"}, 1, 0, 0, true},
    {"startxref_zeros_tables", "tables", {"startxref-zeros"}, 1, 1, 0, false},
    {"startxref_plus_tables", "tables", {"startxref-plus"}, 1, 1, 0, false},
    {"startxref_zeros_streams", "streams", {"startxref-zeros"}, 1, 1, 0, true},
    {"startxref_plus_streams", "streams", {"startxref-plus"}, 1, 0, 0, true},
    {"comments_tables", "tables", {"comments"}, 1, 1, 0, true},
    {"comments_streams", "streams", {"comments"}, 1, 0, 0, false},
    {"reuse_tables", "tables", {"reuse"}, 1, 1, 0, true},
    {"reuse_stale_tables", "tables", {"reuse-stale"}, 1, 1, 0, true},
    {"reuse_streams", "streams", {"reuse"}, 1, 1, 0, false},
    {"reuse_stale_streams", "streams", {"reuse-stale"}, 1, 1, 0, true},
    {"generation_65535_tables", "tables", {"generation-65535"}, 1, 1, 0, true},
    {"generation_65535_streams", "streams", {"generation-65535"}, 1, 1, 0, false},
    {"acroform_generation_tables", "tables", {"acroform-generation"}, 1, 1, 0, true},
    {"acroform_generation_streams", "streams", {"acroform-generation"}, 1, 1, 0, true},
    {"nested_signature_tables", "tables", {"nested-sig"}, VESK_PDF_E_DAMAGED, 2, kForm, true, true},
    {"nested_signature_streams", "streams", {"nested-sig"}, VESK_PDF_E_DAMAGED, 2, kForm, false, true},
    {"cut_update_tables", "tables", {"cut-update"}, 1, 1, kForm, true},
    {"cut_update_streams", "streams", {"cut-update"}, 1, 1, kForm, false},
    {"trailing_bytes_tables", "tables", {"trailing-bytes"}, 1, 1, 0, true},
    {"trailing_bytes_streams", "streams", {"trailing-bytes"}, 1, 1, 0, false},
    {"linearized_prev_main_table", "unsigned", {"linearized", "--sections", "table"}, 1, 1, kPageTree, true},
    {"linearized_prev_main_stream", "unsigned", {"linearized", "--sections", "stream"}, 1, 1, kPageTree, false},
    {"linearized_prev_first_page_table", "unsigned", {"linearized", "--sections", "table", "--prev", "first-page"}, 1, 1, 0, true},
    {"linearized_prev_first_page_stream", "unsigned", {"linearized", "--sections", "stream", "--prev", "first-page"}, 1, 1, 0, false},
    {"streams_base", "streams", {}, 1, 1, 0, true},
    {"objstm_chain_length_1_tables", "tables", {"objstm-chain", "--links", "1"}, VESK_PDF_E_DAMAGED, 1, kForm, true, true},
    {"objstm_chain_length_1000_tables", "tables", {"objstm-chain", "--links", "1000"}, VESK_PDF_E_DAMAGED, 1, kForm, false, true},
    {"objstm_chain_length_10000_tables", "tables", {"objstm-chain", "--links", "10000"}, VESK_PDF_E_DAMAGED, 1, kForm, true, true},
    {"objstm_chain_length_loop_tables", "tables", {"objstm-chain", "--links", "1000", "--loop"}, VESK_PDF_E_DAMAGED, 1, kForm, false},
    {"objstm_chain_n_1000_tables", "tables", {"objstm-chain", "--entry", "N"}, VESK_PDF_E_DAMAGED, 1, kForm, false, true},
    {"objstm_chain_first_1000_tables", "tables", {"objstm-chain", "--entry", "First"}, VESK_PDF_E_DAMAGED, 1, kForm, false, true},
    {"objstm_chain_filter_1000_tables", "tables", {"objstm-chain", "--entry", "Filter"}, VESK_PDF_E_DAMAGED, 1, kForm, true, true},
    {"objstm_chain_decodeparms_1000_tables", "tables", {"objstm-chain", "--entry", "DecodeParms"}, VESK_PDF_E_DAMAGED, 1, kForm, false, true},
    {"objstm_chain_extends_10000_tables", "tables", {"objstm-chain", "--entry", "Extends", "--links", "10000"}, 1, 1, 0, true},
    {"objstm_chain_length_1000_streams", "streams", {"objstm-chain", "--links", "1000"}, VESK_PDF_E_DAMAGED, 1, kForm, false, true},
};
// clang-format on

namespace {

// The signed document whose sections are cross-reference streams (xref-cases.py sign-streams).
std::string streamBase() {
  // The stream-sectioned base is derived from base.pdf, not from podofo.pdf, which the "tables"
  // cases use.
  const std::string in = pdfPath("base.pdf");
  // "--signer" points the script at the fixture folder.
  const std::vector<std::string> options{"sign-streams", "--signer", pdfDir()};
  std::string arguments;
  // The fixture folder's path is part of the key, so a different pdfDir yields a separately cached
  // document.
  for (const std::string& o : options) arguments += o + '\n';
  return keptOutput("xref-cases.py", in, arguments, false, [&](const std::string& out) {
    std::vector<std::string> argv{in, out};
    argv.insert(argv.end(), options.begin(), options.end());
    return runPdfScript("xref-cases.py", argv);
  });
}

}  // namespace

std::string keptXrefCase(const XrefCase& c) {
  const std::string base = c.base;
  // "streams" uses the cached stream-sectioned signed base, "tables" uses podofo.pdf, and any
  // other base, such as "unsigned", uses base.pdf.
  const std::string in =
      base == "streams" ? streamBase() : pdfPath(base == "tables" ? "podofo.pdf" : "base.pdf");
  // streamBase returns an empty string when its script failed, and that failure is passed on.
  if (in.empty()) return "";
  // A case with no options, such as streams_base, is the base document itself and runs no script.
  if (c.options.empty()) return in;
  std::vector<std::string> options = c.options;
  // Every variant gets the same "--signer" argument as streamBase. It is part of the key, since
  // arguments are joined after this insert.
  options.insert(options.end(), {"--signer", pdfDir()});
  std::string arguments;
  for (const std::string& o : options) arguments += o + '\n';
  return keptOutput("xref-cases.py", in, arguments, false, [&](const std::string& out) {
    std::vector<std::string> argv{in, out};
    argv.insert(argv.end(), options.begin(), options.end());
    return runPdfScript("xref-cases.py", argv);
  });
}

std::string keptXrefPdf(const std::string& kind) {
  const std::string in = pdfPath("podofo.pdf");
  // `kind` is both the script's third argument and the whole argument text of the key.
  return keptOutput("xref-pdf.py", in, kind, false, [&](const std::string& out) {
    return runPdfScript("xref-pdf.py", {in, out, kind});
  });
}

int markerObject(const std::string& pdf) {
  // Only the first marker in the file counts.
  const size_t at = pdf.find("<< /Marker (KEEP-ME)");
  if (at == std::string::npos) return -1;
  static const std::regex object(R"((\d+) 0 obj\s*$)");
  // The object header is looked for only in the 32 bytes before the marker. A marker more than 32
  // bytes past its "N 0 obj" yields -1.
  const size_t from = at < 32 ? 0 : at - 32;
  const std::string before = pdf.substr(from, at - from);
  std::smatch m;
  // The pattern must reach the end of the window, allowing only whitespace between "obj" and the
  // marker, and it accepts generation 0 only. For example, "12 0 obj\n<< /Marker (KEEP-ME)" gives
  // 12.
  return std::regex_search(before, m, object) ? std::stoi(m[1]) : -1;
}

std::vector<ObjectChanges> objectChanges(const std::string& original, const std::vector<std::string>& written,
                                         bool* ok) {
  // The script receives the original first, then each written file in the caller's order.
  std::vector<std::string> argv{"/usr/bin/python3", pdfScript("kept-objects.py"), original};
  argv.insert(argv.end(), written.begin(), written.end());
  std::string out;
  const int rc = run(argv, &out);
  // `ok` reports only the exit status. The output is parsed even when the script failed.
  if (ok) *ok = rc == 0;
  // One entry per written file, in the same positions as `written`. A file the script says nothing
  // about keeps empty lists.
  std::vector<ObjectChanges> changes(written.size());
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    // Lines without a tab, and lines naming a file not in `written`, are skipped. If `written`
    // lists a path twice, std::find sends every line for that path to its first position.
    if (tab == std::string::npos) continue;
    const auto file = std::find(written.begin(), written.end(), line.substr(0, tab));
    if (file == written.end()) continue;
    const std::string what = line.substr(tab + 1);
    // "changed N" adds N, parsed from after the eight-character prefix, to `changed`. Any other
    // text goes into `lost` verbatim.
    if (what.rfind("changed ", 0) == 0)
      changes[file - written.begin()].changed.push_back(std::stoi(what.substr(8)));
    else
      changes[file - written.begin()].lost.push_back(what);
  }
  return changes;
}

std::string onePagePdf(const std::string& dir) {
  // qpdf writes the document once into the fixture cache, which both builds share, rather than
  // once for each of the many cases that ask for one; every caller gets a copy of its own.
  static const std::string kRough =
      "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
      "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >> endobj\n"
      "trailer << /Root 1 0 R /Size 4 >>\n%%EOF\n";
  const std::filesystem::path root = std::filesystem::path(fixtureCacheRoot()) / "one-page";
  // The key is the hash of the hand-written text, so editing kRough makes a new cache entry
  // instead of reusing the old one.
  const std::string kept = (root / (textKey(kRough) + ".pdf")).string();
  const std::string out = dir + "/in.pdf";
  std::error_code ec;
  // The same check, lock and check again as in keptOutput, so only one program runs qpdf.
  if (!fileExists(kept)) {
    std::filesystem::create_directories(root, ec);
    const FixtureLock made(kept);
    if (!fileExists(kept)) {
      TempDir work;
      writeFile(work.file("rough"), kRough);
      // qpdf rewrites the hand-written document, which has no cross-reference table, into a
      // well-formed file. Its status is not checked: if qpdf wrote nothing, the copy below fails,
      // `ec` is set and nothing is renamed into place.
      run({"qpdf", work.file("rough"), work.file("in.pdf")});
      // Renamed whole into place: a program that looks without the lock sees it complete.
      std::filesystem::copy_file(work.file("in.pdf"), kept + ".new",
                                 std::filesystem::copy_options::overwrite_existing, ec);
      // The rename runs only when the copy succeeded, so a partial ".new" never becomes the kept
      // file.
      if (!ec) std::filesystem::rename(kept + ".new", kept, ec);
    }
  }
  // Every call copies into dir/in.pdf. overwrite_existing lets a caller reuse the same dir.
  std::filesystem::copy_file(kept, out, std::filesystem::copy_options::overwrite_existing, ec);
  return out;
}

std::vector<int> updatedObjects(const std::string& pdf, size_t from) {
  std::vector<int> objects;
  // Only the first "\nxref" at or after `from` is read, so pass the offset where the wanted update
  // begins.
  const size_t xref = pdf.find("\nxref", from);
  if (xref == std::string::npos) return objects;
  std::istringstream in(pdf.substr(xref + 5));
  std::string line;
  int first = 0, n = 0;
  while (std::getline(in, line)) {
    // The subsection ends at the trailer keyword; entries after it are not read.
    if (line.rfind("trailer", 0) == 0) break;
    std::istringstream fields(line);
    std::string a, b, type;
    fields >> a >> b >> type;
    // A line with two fields and no type is a subsection header: "first count" resets the
    // numbering.
    if (type.empty() && !a.empty()) {
      first = std::stoi(a);
      n = 0;
      continue;
    }
    // Only in-use ("n") entries are reported, but free entries still advance the position. For
    // example, "5 2" followed by an n entry and an f entry yields [5].
    if (type == "n") objects.push_back(first + n);
    ++n;
  }
  return objects;
}

XrefSection newestXrefSection(const std::string& pdf, size_t header) {
  XrefSection s;
  // The last "startxref" in the file names the newest section.
  const size_t at = pdf.rfind("startxref");
  if (at == std::string::npos) return s;
  // std::stoll skips leading whitespace and reads the offset from at most 32 characters after the
  // keyword.
  s.offset = std::stoll(pdf.substr(at + 9, 32));
  // The cross-reference section at `offset` and its trailer dictionary, as text.
  auto sectionAt = [&](int64_t offset, bool* stream, std::string* dict) {
    // Offsets are counted from `header`, the position of "%PDF-", so bytes in front of the header
    // do not shift the lookup.
    const size_t from = header + static_cast<size_t>(offset);
    if (offset < 0 || from >= pdf.size()) return false;
    static const std::regex object(R"(^\s*\d+\s+\d+\s+obj\s*(<<[\s\S]*?>>)\s*stream)");
    // Table form: the trailer text runs from "trailer" to the next "startxref", or to the end of
    // the file when none follows.
    if (pdf.compare(from, 4, "xref") == 0) {
      const size_t trailer = pdf.find("trailer", from);
      if (trailer == std::string::npos) return false;
      *stream = false;
      *dict = pdf.substr(trailer, pdf.find("startxref", trailer) - trailer);
      return true;
    }
    // Stream form: the object header and its dictionary must start within 4096 bytes of the
    // offset. The lazy match ends at the first ">>" that is followed by "stream".
    const std::string window = pdf.substr(from, 4096);
    std::smatch m;
    // A stream whose dictionary lacks "/XRef" does not count as a section.
    if (!std::regex_search(window, m, object) || m[1].str().find("/XRef") == std::string::npos) return false;
    *stream = true;
    *dict = m[1].str();
    return true;
  };
  std::string dict;
  // When the newest section cannot be read, `s` keeps the parsed offset with its other fields at
  // XrefSection's defaults.
  if (!sectionAt(s.offset, &s.stream, &dict)) return s;
  static const std::regex prev(R"(/Prev\s+(\d+))");
  std::smatch m;
  // The first "/Prev" in the dictionary text is used. Without one, prev and prevIsSection keep
  // their defaults.
  if (!std::regex_search(dict, m, prev)) return s;
  s.prev = std::stoll(m[1]);
  bool ignored = false;
  std::string ignoredDict;
  // Records only whether /Prev points at a section that sectionAt can read; that section's own
  // kind and dictionary are discarded.
  s.prevIsSection = sectionAt(s.prev, &ignored, &ignoredDict);
  return s;
}

namespace {

// The objects `numbers` of a PDF file as one `qpdf --json=2` call prints them (a stream as its
// dictionary), each as the lines of its value, by number; an object the file does not have, or
// that is null, is left out. qpdf prints every object of its "qpdf" list at the same indentation
// and closes it at that indentation.
std::map<int, std::string> qpdfObjects(const std::string& path, const std::vector<int>& numbers) {
  std::map<int, std::string> objects;
  // No qpdf call is made when no object is asked for.
  if (numbers.empty()) return objects;
  // The output is limited to the "qpdf" key, and streams print without their data, so each stream
  // compares by its dictionary alone.
  std::vector<std::string> argv{"qpdf", "--json=2", "--json-key=qpdf", "--json-stream-data=none"};
  for (int number : numbers) argv.push_back("--json-object=" + std::to_string(number));
  argv.push_back(path);
  std::string out;
  // The exit status is ignored; whatever qpdf printed is parsed.
  run(argv, &out);
  // Only generation-0 objects open a value. The captured indentation is what marks that value's
  // closing line.
  static const std::regex opening(R"re(^( *)"obj:(\d+) 0 R": \{$)re");
  std::istringstream lines(out);
  int number = -1;
  std::string indent, value;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (number < 0) {
      if (!std::regex_match(line, m, opening)) continue;
      number = std::stoi(m[2]);
      indent = m[1];
      value.clear();
    } else if (line == indent + "}" || line == indent + "},") {
      // The stored value holds the lines between the opening and closing lines, without either of
      // them.
      if (value.find("\"value\": null") == std::string::npos) objects[number] = value;
      number = -1;
    } else {
      value += line + '\n';
    }
  }
  return objects;
}

bool isXrefStream(const std::string& jsonValue) {
  // Matches qpdf's JSON spelling of the /Type entry, so a cross-reference stream can be told apart
  // from other objects.
  return jsonValue.find("\"/Type\": \"/XRef\"") != std::string::npos;
}

// objectsFrom, and the value of each object it lists in `values`.
std::vector<int> objectsFrom(const std::string& path, int64_t from, std::map<int, std::string>* values) {
  std::string out;
  // --show-xref prints one line per object with its kind and offset.
  run({"qpdf", "--show-xref", path}, &out);
  // Only uncompressed entries match, so objects kept in object streams are never listed.
  static const std::regex line(R"((\d+)/\d+: uncompressed; offset = (\d+))");
  std::vector<int> listed;
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
    // Objects at offsets below `from` belong to earlier revisions and are skipped.
    if (std::stoll((*it)[2]) < from) continue;
    listed.push_back(std::stoi((*it)[1]));
  }
  *values = qpdfObjects(path, listed);
  std::vector<int> objects;
  for (int number : listed) {
    const auto value = values->find(number);
    // The cross-reference streams of the update are dropped from the result, though their values
    // stay in `values`.
    if (value != values->end() && isXrefStream(value->second)) continue;
    objects.push_back(number);
  }
  return objects;
}

}  // namespace

std::vector<int> objectsFrom(const std::string& path, int64_t from) {
  std::map<int, std::string> values;
  // Same as the overload above, with the object values discarded.
  return objectsFrom(path, from, &values);
}

std::string showObject(const std::string& pdf, int number) {
  std::string out;
  // Returns qpdf's printed text whatever its exit status.
  run({"qpdf", "--show-object=" + std::to_string(number), pdf}, &out);
  return out;
}

std::vector<std::string> rewrittenUnchanged(const std::string& original, const std::string& updated) {
  std::vector<std::string> same;
  const std::string bytes = readFile(original);
  const size_t header = bytes.find("%PDF-");
  std::map<int, std::string> after;
  // The update's objects are those at offsets from the original's length onward, less its header
  // offset. For example, a 10,000-byte original with "%PDF-" at 24 gives 9,976.
  const std::vector<int> listed =
      objectsFrom(updated, static_cast<int64_t>(bytes.size()) - static_cast<int64_t>(header), &after);
  // This entry makes the result non-empty, so a caller that expects nothing still sees a problem
  // when the update could not be found.
  if (listed.empty()) same.push_back("no xref section in the update");
  // Each file is read once for all the objects the update lists.
  const std::map<int, std::string> before = qpdfObjects(original, listed);
  for (int number : listed) {
    const auto old = before.find(number);
    if (old == before.end()) continue;  // new object
    const auto now = after.find(number);
    // Only an object present in both files, and printed identically, counts as rewritten without
    // change.
    if (now != after.end() && old->second == now->second) same.push_back("object " + std::to_string(number));
  }
  return same;
}

namespace {

// pdfsig's report of a PDF with an empty database: pdfsig then takes the signer from the
// signature itself. A database that holds another certificate with the signer's issuer and serial
// would judge with that one.
ToolAnswer pdfsigAlone(const std::string& pdf) {
  static const TempDir db;  // removed when the program ends
  static const bool made = [] {
    // certutil -N creates the database once per program. The flag is discarded, so a failure here
    // only shows in pdfsig's answer.
    return run({"certutil", "-N", "-d", "sql:" + db.path(), "--empty-password"}) == 0;
  }();
  (void)made;
  ToolAnswer answer;
  // -no-ocsp skips OCSP revocation checks. Both the status and the printed report are kept.
  answer.status = run({"pdfsig", "-nssdir", "sql:" + db.path(), "-no-ocsp", pdf}, &answer.out);
  return answer;
}

PdfsigView viewOf(const std::string& out) {
  PdfsigView view;
  std::istringstream lines(out);
  static const std::string kName = "  - Signature Field Name: ";
  for (std::string line; std::getline(lines, line);) {
    // A field's name is the text after the exact prefix.
    if (line.rfind(kName, 0) == 0) view.fieldNames.push_back(line.substr(kName.size()));
    // signedFields counts the validation lines and valid counts "Signature is Valid." anywhere, so
    // a field that fails validation raises only the first count.
    if (line.rfind("  - Signature Validation: ", 0) == 0) ++view.signedFields;
    if (line.find("Signature is Valid.") != std::string::npos) ++view.valid;
  }
  return view;
}

}  // namespace

PdfsigView pdfsigView(const std::string& pdf) { return viewOf(pdfsigAlone(pdf).out); }

PdfsigView keptPdfsigView(const std::string& pdf) {
  // The report is cached through keptAnswer under this label and the file, so an unchanged
  // document is not checked again.
  return viewOf(keptAnswer("pdfsig -no-ocsp, empty database", {pdf}, [&] { return pdfsigAlone(pdf); }).out);
}

// Runs pdfsig every time; no cached answer is used.
int validPdfSignatures(const std::string& pdf) { return pdfsigView(pdf).valid; }

std::string signatureEntry(const std::string& pdf, int n, const char* key, bool utf8) {
  // Both getters share a signature, so one code path serves the UTF-8 form and the plain form.
  const auto call = utf8 ? GetSignatureFieldUTF8 : GetSignatureField;
  int len = 0;
  // The first call, with a null buffer, asks only for the length. A non-zero code comes back as
  // text such as "<3>", so tests compare it like any value.
  if (const int rc = call(pdf.c_str(), n, key, nullptr, &len)) return "<" + std::to_string(rc) + ">";
  std::string text(static_cast<size_t>(len), '\0');
  if (const int rc = call(pdf.c_str(), n, key, reinterpret_cast<unsigned char*>(text.data()), &len))
    return "<" + std::to_string(rc) + ">";
  // The result ends at the first NUL byte in what was written.
  return text.c_str();
}

int signaturesRead(const std::string& pdf) {
  // The work runs through onSmallStack, and its result is converted back to int.
  return static_cast<int>(onSmallStack([&] {
    const char* p = pdf.c_str();
    const int count = GetNumSignature(p);
    // Reads every field of at most the first 64 signatures and throws the values away; only the
    // reading itself is exercised. A negative count runs no iteration.
    for (int n = 0; n < std::min(count, 64); ++n) {
      for (const char* key : {"REASON", "LOCATION", "NAME", "DATE", "SUBFILTER", "BYTERANGE", "CONTENTS"}) {
        int len = 0;
        // Fields that report an error or a length of zero or less are not read a second time.
        if (GetSignatureField(p, n, key, nullptr, &len) != 0 || len <= 0) continue;
        std::vector<unsigned char> text(static_cast<size_t>(len));
        GetSignatureField(p, n, key, text.data(), &len);
      }
      for (auto* get : {&GetSignatureBlob, &GetSignaturePKCS7}) {
        int64_t len = 0;
        // A blob is fetched only when its reported length is between 1 byte and 1 GiB, before
        // anything is allocated.
        if (get(p, n, nullptr, &len) != 0 || len <= 0 || len > (int64_t{1} << 30)) continue;
        std::vector<unsigned char> bytes(static_cast<size_t>(len));
        get(p, n, bytes.data(), &len);
      }
    }
    // The count returned is GetNumSignature's, however many signatures were read.
    return long{count};
  }));
}

std::set<std::string> repeatedNames(const std::vector<std::string>& names) {
  // For example, {"a", "b", "a", "a"} gives {"a"}: each repeated name once, in sorted order.
  std::set<std::string> seen, repeated;
  for (const std::string& name : names)
    if (!seen.insert(name).second) repeated.insert(name);
  return repeated;
}

std::vector<std::string> dssLines(const std::string& pdf) {
  std::string out;
  // The exit status is ignored; only the printed lines count.
  run({"/usr/bin/python3", std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/dss-read.py", pdf}, &out);
  std::vector<std::string> lines;
  std::istringstream in(out);
  // Empty lines are dropped, so a trailing newline adds no entry.
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

bool qpdfCheck(const std::string& pdf) {
  std::string out;
  // Only the exit status decides the result; the captured output is not used.
  return run({"qpdf", "--check", pdf}, &out) == 0;
}

bool keptQpdfCheck(const std::string& pdf) {
  // Cached through keptAnswer under "qpdf --check" and the file, so an unchanged document is
  // checked once.
  return keptAnswer("qpdf --check", {pdf}, [&] {
           ToolAnswer answer;
           answer.status = run({"qpdf", "--check", pdf});
           return answer;
         }).status == 0;
}

}  // namespace testutil
