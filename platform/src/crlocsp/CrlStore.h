#ifndef VESK_CRLOCSP_CRLSTORE_H
#define VESK_CRLOCSP_CRLSTORE_H

// The CRLs of a folder (the key store's crl/ folder, an SSL CA directory), read once per change of
// the folder, and which of them speaks for a certificate. The CRLs it walks join those that callers
// hand in as bytes (crlocsp/KnownCrls.h).
//
// A folder is looked at as the trusted stores look at theirs (trust/TrustStore.h): one stat of
// the folder's own entry per call, every file when that entry changed, once a second (by the
// names of the last listing, when the entry did not change), or while the folder's time is less
// than 2 s old. A file whose name, size, time and inode did not change keeps the CRLs walked
// before, so adding a small CRL beside a large one does not walk the large one again. A snapshot
// is immutable and shared (but for its memo of choices, which is guarded); several threads may
// read one at once.

#include "crlocsp/IndexedCrl.h"
#include "trust/TrustStore.h"

#include <vesk/revocation.h>

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

// Larger files of a CRL folder are not read: see VESK_CRL_FILE_MAX_BYTES (vesk/revocation.h).
constexpr std::uint64_t kMaxCrlFileBytes = VESK_CRL_FILE_MAX_BYTES;

struct CrlFolderFile {
  enum class Kind {
    Crls,          // holds CRLs
    Certificates,  // no CRL, but certificates (what a CA directory holds beside CRLs)
    Unreadable,    // neither, or it cannot be read
    TooLarge,      // over kMaxCrlFileBytes: not read
  };
  std::string name;
  Kind kind = Kind::Unreadable;
  std::vector<IndexedCrlPtr> crls;
  // For TooLarge: the issuer its first bytes name; null when they do not tell.
  std::shared_ptr<X509_NAME> headIssuer;
};

// What chooseCrl learned of a snapshot (CrlStore.cpp).
class CrlChoiceMemo;

struct CrlFolder {
  std::string path;
  std::vector<CrlFolderFile> files;  // in file-name order
  // Kept with the snapshot, which a folder unchanged since hands out again; null: nothing is kept.
  std::shared_ptr<CrlChoiceMemo> choices;
};
using CrlFolderPtr = std::shared_ptr<const CrlFolder>;

// The CRL folder at `path`, as it is now. With `listNames` only the files it names count (the key
// store decides which files of crl/ are entries), else every regular file; `lookForCertificates`
// tells certificate files from unreadable ones (a CA directory). An empty path, or one that is no
// readable folder, gives a folder without files. Never null.
CrlFolderPtr crlFolder(const std::string& path, const std::function<std::vector<std::string>()>* listNames,
                       bool lookForCertificates);

// Which CRL of a folder speaks for a certificate, judged at `now` with the issuers of `trusted`.
struct CrlChoice {
  // Of the CRLs in the issuer's name whose signature an issuer of the certificate from the
  // trusted store verifies (one that may sign CRLs), the newest (latest thisUpdate, the first in
  // file order of equals) whose update window holds at `now`; when none holds, the newest of
  // them, which then answers VESK_REV_CRL_EXPIRED. Null when no CRL in the issuer's name
  // verifies, or when `tooLarge`.
  IndexedCrlPtr crl;
  int inIssuersName = 0;  // CRLs in the issuer's name
  int ignored = 0;        // of them, those whose signature did not verify: never used
  bool otherIssuers = false;
  bool unreadable = false;  // a file that holds neither CRL nor certificate
  // A file over the size limit whose head names the issuer: it may be the newest CRL, so no
  // other speaks for the certificate.
  bool tooLarge = false;
};
// Which CRLs the folder holds in the issuer's name, and which of them the issuer keys verify, are
// worked out once per snapshot, issuer name and set of keys (CrlFolder::choices): a later call
// costs the issuer lookup and the update windows of the newest CRLs, whatever the folder holds.
CrlChoice chooseCrl(const CrlFolder& folder, X509* cert, const TrustStore& trusted, time_t now);

// What a choice tells the library's log: a VESK_CRL_STORE_ value (vesk/revocation.h).
int crlStoreState(const CrlChoice& choice);
// The text of CRL_getCRLStoreLimit for the first file of `folder` left unread for its size,
// `folderName` naming the folder to the user; nothing when there is none.
std::optional<std::string> crlFolderLimitNote(const CrlFolder& folder, const std::string& folderName);

}  // namespace vesk

#endif
