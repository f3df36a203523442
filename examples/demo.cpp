// What the library can do so far, end to end: set up the log file, hash a document, judge the
// algorithms of a signature against the algorithm catalogue, and write the findings as a small
// XML report, with the result-code texts in the three languages.
//
// usage: veskapi-demo <algorithm-catalogue.xml> <document> [report.xml] [log-file]
#include <veskapi/AlgoSuitabilityChecker.h>
#include <veskapi/Msg.h>
#include <veskapi/core/AlgorithmSuitability.h>
#include <veskapi/core/Log4CxxModule.h>
#include <veskapi/core/VerificationError.h>
#include <veskapi/core/XMLWriter.h>
#include <veskapi/hash/FileHash.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

using veskapi::core::CVerificationError;
using veskapi::core::CXMLWriter;

std::string utf8(const wxString& s) { return std::string(s.utf8_str().data()); }

wxString suitableUntil(const wxDateTime& date) {
  if (!date.IsValid()) return wxS("not suitable");
  if (date.GetYear() == 9999) return wxS("no end");
  return date.Format(wxS("%Y-%m-%d"));
}

void judgeAlgorithms(veskapi::core::CAlgorithmSuitability& catalogue, CXMLWriter& report) {
  AlgoSuitabilityChecker checker(&catalogue, SUITABILITYTYPE_SIGNATURE);
  const wxString rsa = wxS("1.2.840.113549.1.1.1");
  const wxString ec = wxS("1.2.840.10045.2.1");
  std::printf("Algorithms for new signatures (%s model):\n", utf8(checker.getSuitabilityModelName()).c_str());
  report.addOpenTag(wxS("algorithms"),
                    report.buildStrProperty(wxS("model"), checker.getSuitabilityModelName()));

  for (int id : {1, 4, 6}) {
    const wxDateTime until = checker.getDigestAlgoSuitability(id);
    std::printf("  %-14s %s\n", utf8(checker.getDigestAlgoNameEx(id)).c_str(),
                utf8(suitableUntil(until)).c_str());
    report.addPropTag(wxS("digest"), report.buildStrProperty(wxS("name"), checker.getDigestAlgoNameEx(id)),
                      suitableUntil(until));
  }
  const struct {
    int bits;
    const wxString& oid;
  } keys[] = {{2048, rsa}, {3072, rsa}, {8192, rsa}, {256, ec}};
  for (const auto& k : keys) {
    const std::string oid = utf8(k.oid);
    const wxString name = checker.getCipherAlgoName(k.bits, oid, false);
    const wxDateTime until = checker.getCipherAlgoSuitability(k.bits, oid, false);
    std::printf("  %-14s %s\n", utf8(name).c_str(), utf8(suitableUntil(until)).c_str());
    report.addPropTag(wxS("key"), report.buildStrProperty(wxS("name"), name), suitableUntil(until));
  }
  report.addCloseTag(wxString());
}

}  // namespace

int main(int argc, char** argv) {
  using veskapi::core::CLog4CxxModule;

  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <algorithm-catalogue.xml> <document> [report.xml] [log-file]\n", argv[0]);
    return 2;
  }
  const wxString catalogueFile = wxString::FromUTF8(argv[1]);
  const wxString document = wxString::FromUTF8(argv[2]);
  const wxString reportFile = wxString::FromUTF8(argc > 3 ? argv[3] : "veskapi-demo.xml");
  const std::string logFile = argc > 4 ? argv[4] : "veskapi-demo.log";

  CLog4CxxModule::Initialize(logFile, CLog4CxxModule::LOGLEVEL_DEBUG, "");
  std::printf("Log file: %s\n\n", logFile.c_str());

  CXMLWriter report(reportFile);
  report.getFileEncoding(wxS("UTF-8"));
  report.addOpenTag(wxS("demo"), wxString());

  // The document's hashes, streamed from the file.
  veskapi::hash::CFileHash hasher;
  report.addOpenTag(wxS("document"), report.buildStrProperty(wxS("file"), document));
  std::printf("Document %s\n", argv[2]);
  const struct {
    int id;
    const char* name;
  } hashes[] = {{2, "SHA-256"}, {4, "SHA-512"}, {6, "RIPEMD-160"}};
  for (const auto& h : hashes) {
    wxString hex;
    try {
      hex = hasher.getHashString(document, h.id);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "cannot hash %s: %s\n", argv[2], e.what());
      return 1;
    }
    std::printf("  %-11s %s\n", h.name, utf8(hex).c_str());
    report.addPropTag(wxS("hash"), report.buildStrProperty(wxS("algorithm"), wxString::FromUTF8(h.name)),
                      hex);
  }
  report.addCloseTag(wxString());
  std::printf("\n");

  // Algorithm suitability under the shipped catalogue.
  veskapi::core::CAlgorithmSuitability catalogue;
  if (!catalogue.Initialize(catalogueFile)) {
    std::fprintf(stderr, "cannot load the algorithm catalogue %s\n", argv[1]);
    return 1;
  }
  catalogue.setModel(SUITABILITYMODEL_BNETZA);
  std::printf("Catalogue \"%s\" %s, issued %s, %zu entries\n", utf8(catalogue.getPolicyname()).c_str(),
              utf8(catalogue.getPolicyversion()).c_str(), utf8(catalogue.getPolicyissuedate()).c_str(),
              catalogue.getAlgorithmDescCount());
  judgeAlgorithms(catalogue, report);
  std::printf("\n");

  // Result codes and their texts in the three languages.
  const struct {
    const char* title;
    int code;
    bool deMail;
    bool cert;
  } codes[] = {
      {"0 (signature)", 0, false, false},
      {"0x80040000 (warning)", static_cast<int>(0x80040000u), false, false},
      {"0x80000005", static_cast<int>(0x80000005u), false, false},
      {"0x80010008 (certificate)", static_cast<int>(0x80010008u), false, true},
      {"0x40000020 (De-Mail)", static_cast<int>(0x40000020u), true, false},
  };
  const char* languages[] = {"de", "en", "sv"};
  report.addOpenTag(wxS("codes"), wxString());
  for (int language = 0; language < 3; ++language) {
    I18N::CMsg::iLanguage = language;
    std::printf("Result codes (%s):\n", languages[language]);
    for (const auto& c : codes) {
      const wxString text = CVerificationError::GetErrorString(c.code, 0, c.deMail, c.cert);
      std::printf("  %-26s %s\n", c.title, utf8(text).c_str());
      report.addPropTag(wxS("text"),
                        report.buildStrProperty(wxS("code"), wxString::Format(wxS("0x%X"), c.code)) +
                            wxS(" ") +
                            report.buildStrProperty(wxS("lang"), wxString::FromUTF8(languages[language])),
                        text);
    }
  }
  I18N::CMsg::iLanguage = 0;
  report.addCloseTag(wxString());
  report.addCloseTag(wxString());

  if (!report.writeXMLFile()) {
    std::fprintf(stderr, "cannot write %s\n", utf8(reportFile).c_str());
    return 1;
  }
  std::printf("\nReport written to %s\n", utf8(reportFile).c_str());
  return 0;
}
