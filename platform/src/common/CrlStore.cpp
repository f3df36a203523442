#include "common/CrlStore.h"

#include "common/CertificateBytes.h"
#include "common/CrlCheck.h"
#include "common/FdIo.h"
#include "common/FileStamp.h"
#include "common/PemBlocks.h"
#include "common/RegularFile.h"

#include <dirent.h>
#include <sys/stat.h>

#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <list>
#include <mutex>
#include <tuple>

namespace vesk {
namespace {

// One file of a folder as it was seen: its name and its stamp.
struct Entry {
  std::string name;
  FileStamp stamp;
};

bool sameEntry(const Entry& a, const Entry& b) { return a.name == b.name && sameVersion(a.stamp, b.stamp); }

std::string joinPath(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The regular files of the folder (links followed), in name order; `only`, when given, names the
// files that count.
std::vector<Entry> stampFiles(const std::string& path, const std::vector<std::string>* only) {
  std::vector<Entry> files;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return files;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (only && !std::binary_search(only->begin(), only->end(), name)) continue;
    struct stat st {};
    if (::stat(joinPath(path, name).c_str(), &st) != 0) continue;
    if (const std::optional<FileStamp> stamp = stampOf(st)) files.push_back(Entry{name, *stamp});
  }
  ::closedir(dir);
  std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return files;
}

void rememberCrl(const IndexedCrlPtr& crl);
IndexedCrlPtr knownCrl(const unsigned char* der, size_t len);

// What a file of the folder holds. `entry` becomes the stamp of the version read: the file may have
// been replaced since the folder was listed.
CrlFolderFile loadFile(const std::string& folder, Entry& entry, bool lookForCertificates) {
  CrlFolderFile file;
  file.name = entry.name;
  const std::string path = joinPath(folder, entry.name);
  struct stat st {};
  if (static_cast<std::uint64_t>(entry.stamp.size) > kMaxCrlFileBytes) {
    file.kind = CrlFolderFile::Kind::TooLarge;
    std::string head(kCrlHeadBytes, '\0');
    const UniqueFd fd = openRegularFile(path, &st);
    if (fd.valid())
      if (const std::optional<FileStamp> read = stampOf(st)) entry.stamp = *read;
    const size_t got = fd.valid() ? preadUpTo(fd.get(), head.data(), head.size(), 0) : 0;
    if (got > 0) {
      X509NamePtr issuer =
          IndexedCrl::issuerFromHead(reinterpret_cast<const unsigned char*>(head.data()), got);
      file.headIssuer = std::shared_ptr<X509_NAME>(issuer.release(), X509_NAME_free);
    }
    return file;
  }
  std::optional<std::string> bytes = readRegularFile<std::string>(path, kMaxCrlFileBytes, &st);
  if (bytes)
    if (const std::optional<FileStamp> read = stampOf(st)) entry.stamp = *read;
  if (!bytes || bytes->empty()) return file;
  // A CRL this process walked already (a file read again, or the same CRL under another name)
  // is taken as it was walked and verified. A new DER CRL takes the bytes over; anything else
  // leaves them to be looked at again.
  if (static_cast<unsigned char>((*bytes)[0]) == 0x30)
    if (IndexedCrlPtr known = knownCrl(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size()))
      file.crls.push_back(std::move(known));
  if (file.crls.empty()) file.crls = IndexedCrl::allFromFile(*bytes);
  for (const IndexedCrlPtr& crl : file.crls) rememberCrl(crl);
  if (!file.crls.empty()) {
    file.kind = CrlFolderFile::Kind::Crls;
  } else if (lookForCertificates &&
             !certificatesFromBytes(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size())
                  .empty()) {
    file.kind = CrlFolderFile::Kind::Certificates;
  }
  return file;
}

// Folder snapshots by path, most recently used first; a forgotten one is simply read again.
class CrlFolders {
 public:
  CrlFolderPtr get(const std::string& path, const std::function<std::vector<std::string>()>* listNames,
                   bool lookForCertificates) {
    const Key key{path, listNames != nullptr, lookForCertificates};
    const std::int64_t readStart = realTimeNs();
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return emptyFolder(path);
    const FileStamp folderStamp = entryStampOf(st);
    const auto now = std::chrono::steady_clock::now();
    CrlFolderPtr previous;
    std::vector<Entry> previousFiles;
    std::vector<bool> previousSettled;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (auto it = m_folders.begin(); it != m_folders.end(); ++it) {
        if (!(it->key == key)) continue;
        if (it->settled && sameVersion(it->folder, folderStamp) && now - it->stampedAt < kFolderRecheckInterval) {
          m_folders.splice(m_folders.begin(), m_folders, it);
          return it->snapshot;
        }
        previous = it->snapshot;
        previousFiles = it->files;
        previousSettled = it->filesSettled;
        break;
      }
    }
    std::vector<std::string> names;
    if (listNames) {
      names = (*listNames)();
      std::sort(names.begin(), names.end());
    }
    std::vector<Entry> files = stampFiles(path, listNames ? &names : nullptr);
    std::vector<bool> filesSettled(files.size(), false);
    auto fresh = std::make_shared<CrlFolder>();
    fresh->path = path;
    bool allKept = previous != nullptr && files.size() == previousFiles.size();
    // Both lists are in name order. A file that did not change keeps what was read of it, when
    // that read could not have seen it half written (it was settled before the read began).
    size_t p = 0;
    for (size_t i = 0; i < files.size(); ++i) {
      while (p < previousFiles.size() && previousFiles[p].name < files[i].name) ++p;
      const bool keep = previous && p < previousFiles.size() && p < previous->files.size() &&
                        previousSettled[p] && sameEntry(previousFiles[p], files[i]);
      if (keep) {
        fresh->files.push_back(previous->files[p]);
        filesSettled[i] = true;
        continue;
      }
      allKept = false;
      fresh->files.push_back(loadFile(path, files[i], lookForCertificates));
      filesSettled[i] = settledBefore(files[i].stamp, readStart);
    }
    const CrlFolderPtr snapshot = allKept ? previous : CrlFolderPtr(std::move(fresh));
    // A snapshot with a file that may still have been changing is not trusted between looks.
    const bool settled = settledBefore(folderStamp, readStart) &&
                         std::all_of(filesSettled.begin(), filesSettled.end(), [](bool b) { return b; });
    std::lock_guard<std::mutex> lock(m_mutex);
    m_folders.remove_if([&](const Cached& c) { return c.key == key; });
    m_folders.push_front(
        Cached{key, folderStamp, std::move(files), std::move(filesSettled), snapshot, now, settled});
    while (m_folders.size() > kCapacity) m_folders.pop_back();
    return snapshot;
  }

 private:
  struct Key {
    std::string path;
    bool listed;
    bool certificates;
    bool operator==(const Key& o) const {
      return path == o.path && listed == o.listed && certificates == o.certificates;
    }
  };
  struct Cached {
    Key key;
    FileStamp folder;
    std::vector<Entry> files;
    std::vector<bool> filesSettled;  // whether what was read of each file may be kept
    CrlFolderPtr snapshot;
    std::chrono::steady_clock::time_point stampedAt;
    bool settled;
  };

  static CrlFolderPtr emptyFolder(const std::string& path) {
    auto folder = std::make_shared<CrlFolder>();
    folder->path = path;
    return folder;
  }

  static constexpr size_t kCapacity = 8;
  std::mutex m_mutex;
  std::list<Cached> m_folders;
};

CrlFolders& crlFolders() {
  // Never destroyed: destroying it at exit could free OpenSSL objects after OpenSSL's clean-up.
  static CrlFolders* const folders = new CrlFolders();
  return *folders;
}

// CRLs found by their bytes, most recently used first, bounded in count and in summed length
// (the newest stays even when it alone is larger).
class CrlsByBytes {
 public:
  IndexedCrlPtr find(const unsigned char* der, size_t len) {
    std::vector<IndexedCrlPtr> sameLength;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (const IndexedCrlPtr& crl : m_crls)
        if (crl->der().size() == len) sameLength.push_back(crl);
    }
    // Compared outside the lock: a CRL of many megabytes takes a while. The signature at the end
    // tells two CRLs apart before their first bytes do.
    const size_t tail = std::min<size_t>(64, len);
    for (const IndexedCrlPtr& crl : sameLength) {
      const unsigned char* known = reinterpret_cast<const unsigned char*>(crl->der().data());
      if (std::memcmp(der + len - tail, known + len - tail, tail) != 0 || std::memcmp(der, known, len) != 0)
        continue;
      add(crl);
      return crl;
    }
    return nullptr;
  }

  void add(const IndexedCrlPtr& crl) {
    std::list<IndexedCrlPtr> evicted;  // freed after the lock is released
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_crls.begin(); it != m_crls.end(); ++it) {
      if (*it == crl) {
        m_crls.splice(m_crls.begin(), m_crls, it);
        return;
      }
    }
    m_crls.push_front(crl);
    m_bytes += crl->der().size();
    while (m_crls.size() > kCapacity || (m_bytes > kMaxBytes && m_crls.size() > 1)) {
      m_bytes -= m_crls.back()->der().size();
      evicted.splice(evicted.begin(), m_crls, std::prev(m_crls.end()));
    }
  }

 private:
  static constexpr size_t kCapacity = 32;
  static constexpr size_t kMaxBytes = size_t{512} << 20;
  std::mutex m_mutex;
  std::list<IndexedCrlPtr> m_crls;
  size_t m_bytes = 0;
};

CrlsByBytes& crlsByBytes() {
  static CrlsByBytes* const crls = new CrlsByBytes();
  return *crls;
}

void rememberCrl(const IndexedCrlPtr& crl) { crlsByBytes().add(crl); }
IndexedCrlPtr knownCrl(const unsigned char* der, size_t len) { return crlsByBytes().find(der, len); }

// The DER of the first "X509 CRL" block of a PEM text; empty when there is none.
std::string firstPemCrl(const unsigned char* data, size_t len) {
  std::string der;
  forEachPemBlock(data, len, [&](const char* name, const unsigned char* block, size_t size) {
    if (std::strcmp(name, PEM_STRING_X509_CRL) != 0) return true;
    der.assign(reinterpret_cast<const char*>(block), size);
    return false;
  });
  return der;
}

}  // namespace

CrlFolderPtr crlFolder(const std::string& path, const std::function<std::vector<std::string>()>* listNames,
                       bool lookForCertificates) {
  return crlFolders().get(path, listNames, lookForCertificates);
}

CrlChoice chooseCrl(const CrlFolder& folder, X509* cert, const TrustStore& trusted, time_t now) {
  CrlChoice choice;
  if (!cert) return choice;
  const X509_NAME* issuer = X509_get_issuer_name(cert);
  std::vector<TrustedX509> candidates;
  std::vector<X509*> issuers;
  bool candidatesTaken = false;
  IndexedCrlPtr newest, newestCurrent;
  for (const CrlFolderFile& file : folder.files) {
    switch (file.kind) {
      case CrlFolderFile::Kind::Unreadable:
        choice.unreadable = true;
        continue;
      case CrlFolderFile::Kind::TooLarge:
        if (!file.headIssuer) {
          choice.unreadable = true;
        } else if (X509_NAME_cmp(file.headIssuer.get(), issuer) == 0) {
          choice.tooLarge = true;
        } else {
          choice.otherIssuers = true;
        }
        continue;
      default:
        break;
    }
    for (const IndexedCrlPtr& crl : file.crls) {
      if (X509_NAME_cmp(crl->issuer(), issuer) != 0) {
        choice.otherIssuers = true;
        continue;
      }
      ++choice.inIssuersName;
      if (!candidatesTaken) {
        candidates = trusted.issuerCandidates(cert);
        for (const TrustedX509& c : candidates) issuers.push_back(c.get());
        candidatesTaken = true;
      }
      if (!crlSignerOf(*crl, cert, issuers).verified) {
        ++choice.ignored;
        continue;
      }
      if (!newest || crl->thisUpdate() > newest->thisUpdate()) newest = crl;
      if (crlCurrentAt(*crl, now) && (!newestCurrent || crl->thisUpdate() > newestCurrent->thisUpdate()))
        newestCurrent = crl;
    }
  }
  ERR_clear_error();
  if (!choice.tooLarge) choice.crl = newestCurrent ? newestCurrent : newest;
  return choice;
}

int crlStoreState(const CrlChoice& choice) {
  if (choice.tooLarge) return VESK_CRL_STORE_TOO_LARGE;
  if (choice.crl) return choice.ignored > 0 ? VESK_CRL_STORE_ISSUER_IGNORED : VESK_CRL_STORE_ISSUER;
  if (choice.inIssuersName > 0) return VESK_CRL_STORE_UNVERIFIED;
  // A file that does not parse may be the issuer's CRL: that is what the user needs to hear.
  if (choice.unreadable) return VESK_CRL_STORE_UNREADABLE;
  return choice.otherIssuers ? VESK_CRL_STORE_OTHER_ISSUERS : VESK_CRL_STORE_EMPTY;
}

IndexedCrlPtr indexedCrlOf(const unsigned char* data, size_t len) {
  if (!data || len == 0 || len > static_cast<size_t>(INT32_MAX)) return nullptr;
  std::string pemDer;
  if (data[0] != 0x30) {
    pemDer = firstPemCrl(data, len);
    if (pemDer.empty()) return nullptr;
    data = reinterpret_cast<const unsigned char*>(pemDer.data());
    len = pemDer.size();
  }
  if (IndexedCrlPtr known = crlsByBytes().find(data, len)) return known;
  IndexedCrlPtr crl = IndexedCrl::fromDer(
      pemDer.empty() ? std::string(reinterpret_cast<const char*>(data), len) : std::move(pemDer));
  if (crl) rememberCrl(crl);
  return crl;
}

void touchKnownCrl(const IndexedCrlPtr& crl) {
  if (crl) rememberCrl(crl);
}

std::optional<std::string> crlFolderLimitNote(const CrlFolder& folder, const std::string& folderName) {
  for (const CrlFolderFile& file : folder.files)
    if (file.kind == CrlFolderFile::Kind::TooLarge)
      return folderName + " holds " + file.name + ", larger than " + std::to_string(kMaxCrlFileBytes >> 20) +
             " MiB, the limit of a CRL file; it was not read";
  return std::nullopt;
}

}  // namespace vesk
