#include "common/CrlStore.h"

#include "common/CertificateBytes.h"
#include "common/CrlCheck.h"
#include "common/FdIo.h"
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

struct FileStamp {
  std::string name;
  long long size = 0, seconds = 0, nanos = 0;
  unsigned long long inode = 0, device = 0;
  bool operator==(const FileStamp& o) const {
    return std::tie(name, size, seconds, nanos, inode, device) ==
           std::tie(o.name, o.size, o.seconds, o.nanos, o.inode, o.device);
  }
};

FileStamp stampOf(const std::string& name, const struct stat& st) {
  return FileStamp{name,
                   static_cast<long long>(st.st_size),
                   static_cast<long long>(st.st_mtim.tv_sec),
                   static_cast<long long>(st.st_mtim.tv_nsec),
                   static_cast<unsigned long long>(st.st_ino),
                   static_cast<unsigned long long>(st.st_dev)};
}

std::string joinPath(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The regular files of the folder (links followed), in name order; `only`, when given, names the
// files that count.
std::vector<FileStamp> stampFiles(const std::string& path, const std::vector<std::string>* only) {
  std::vector<FileStamp> files;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return files;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (only && !std::binary_search(only->begin(), only->end(), name)) continue;
    struct stat st {};
    if (::stat(joinPath(path, name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    files.push_back(stampOf(name, st));
  }
  ::closedir(dir);
  std::sort(files.begin(), files.end(),
            [](const FileStamp& a, const FileStamp& b) { return a.name < b.name; });
  return files;
}

void rememberCrl(const IndexedCrlPtr& crl);

CrlFolderFile loadFile(const std::string& folder, const FileStamp& stamp, bool lookForCertificates) {
  CrlFolderFile file;
  file.name = stamp.name;
  const std::string path = joinPath(folder, stamp.name);
  if (static_cast<std::uint64_t>(stamp.size) > kMaxCrlFileBytes) {
    file.kind = CrlFolderFile::Kind::TooLarge;
    std::string head(kCrlHeadBytes, '\0');
    const UniqueFd fd = openRegularFile(path);
    const size_t got = fd.valid() ? preadUpTo(fd.get(), head.data(), head.size(), 0) : 0;
    if (got > 0) {
      X509NamePtr issuer =
          IndexedCrl::issuerFromHead(reinterpret_cast<const unsigned char*>(head.data()), got);
      file.headIssuer = std::shared_ptr<X509_NAME>(issuer.release(), X509_NAME_free);
    }
    return file;
  }
  std::optional<std::string> bytes = readRegularFile<std::string>(path, kMaxCrlFileBytes);
  if (!bytes || bytes->empty()) return file;
  // A DER CRL takes the bytes over; anything else leaves them to be looked at again.
  file.crls = IndexedCrl::allFromFile(*bytes);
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
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return emptyFolder(path);
    const FileStamp folderStamp = stampOf(path, st);
    const auto now = std::chrono::steady_clock::now();
    CrlFolderPtr previous;
    std::vector<FileStamp> previousFiles;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (auto it = m_folders.begin(); it != m_folders.end(); ++it) {
        if (!(it->key == key)) continue;
        if (it->settled && it->folder == folderStamp && now - it->stampedAt < kFolderRecheckInterval) {
          m_folders.splice(m_folders.begin(), m_folders, it);
          return it->snapshot;
        }
        previous = it->snapshot;
        previousFiles = it->files;
        break;
      }
    }
    std::vector<std::string> names;
    if (listNames) {
      names = (*listNames)();
      std::sort(names.begin(), names.end());
    }
    std::vector<FileStamp> files = stampFiles(path, listNames ? &names : nullptr);
    CrlFolderPtr snapshot;
    if (previous && files == previousFiles) {
      snapshot = previous;
    } else {
      auto fresh = std::make_shared<CrlFolder>();
      fresh->path = path;
      for (const FileStamp& stamp : files) {
        // A file that did not change keeps what was read of it.
        const CrlFolderFile* kept = nullptr;
        if (previous) {
          for (size_t i = 0; i < previousFiles.size() && i < previous->files.size(); ++i)
            if (previousFiles[i] == stamp) kept = &previous->files[i];
        }
        fresh->files.push_back(kept ? *kept : loadFile(path, stamp, lookForCertificates));
      }
      snapshot = std::move(fresh);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_folders.remove_if([&](const Cached& c) { return c.key == key; });
    m_folders.push_front(Cached{key, folderStamp, std::move(files), snapshot, now, settled(folderStamp)});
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
    std::vector<FileStamp> files;
    CrlFolderPtr snapshot;
    std::chrono::steady_clock::time_point stampedAt;
    bool settled;
  };

  static CrlFolderPtr emptyFolder(const std::string& path) {
    auto folder = std::make_shared<CrlFolder>();
    folder->path = path;
    return folder;
  }
  // As for the trusted stores: a folder whose time lies less than 2 s in the past may change
  // again within the same step of the file system's clock, so it is looked at whole each time.
  static bool settled(const FileStamp& folder) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto modified = std::chrono::seconds(folder.seconds) + std::chrono::nanoseconds(folder.nanos);
    return now - modified >= std::chrono::seconds(2);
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

// The DER of the first "X509 CRL" block of a PEM text; empty when there is none.
std::string firstPemCrl(const unsigned char* data, size_t len) {
  std::string der;
  BioPtr bio(BIO_new_mem_buf(data, static_cast<int>(len)));
  while (bio && der.empty()) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* block = nullptr;
    long blockLen = 0;
    if (PEM_read_bio(bio.get(), &name, &header, &block, &blockLen) != 1) break;
    OpensslChars nameOwner(name), headerOwner(header);
    OpensslBytes blockOwner(block);
    if (std::strcmp(name, PEM_STRING_X509_CRL) == 0 && !(header && *header) && blockLen > 0)
      der.assign(reinterpret_cast<const char*>(block), static_cast<size_t>(blockLen));
  }
  ERR_clear_error();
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

std::optional<std::string> crlFolderLimitNote(const CrlFolder& folder, const std::string& folderName) {
  for (const CrlFolderFile& file : folder.files)
    if (file.kind == CrlFolderFile::Kind::TooLarge)
      return folderName + " holds " + file.name + ", larger than " + std::to_string(kMaxCrlFileBytes >> 20) +
             " MiB, the limit of a CRL file; it was not read";
  return std::nullopt;
}

}  // namespace vesk
