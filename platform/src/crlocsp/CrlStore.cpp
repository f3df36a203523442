#include "crlocsp/CrlStore.h"

#include "common/CertificateBytes.h"
#include "crlocsp/CrlCheck.h"
#include "crlocsp/KnownCrls.h"
#include "files/FileStamp.h"
#include "files/RegularFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <openssl/err.h>

#include <algorithm>
#include <chrono>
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

bool sameEntry(const Entry& a, const Entry& b) { return a.name == b.name && a.stamp == b.stamp; }

std::string joinPath(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// What a look at every name of a folder found.
struct Listing {
  std::vector<Entry> files;         // the regular files that count (links followed), in name order
  std::vector<std::string> others;  // names that are no regular file (a folder, a link to nothing)
  // A regular file left out was changed within kSettledNs of the look: the owner's list of names,
  // made a moment before, may have seen it as something else.
  bool youngLeftOut = false;
};

// Every name of the folder; `only`, when given, names the files that count.
Listing stampFiles(const std::string& path, const std::vector<std::string>* only, std::int64_t readStart) {
  Listing listing;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return listing;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    const std::optional<FileStamp> stamp =
        ::fstatat(::dirfd(dir), name.c_str(), &st, 0) == 0 ? stampOf(st) : std::nullopt;
    if (!stamp) {
      listing.others.push_back(std::move(name));
    } else if (only && !std::binary_search(only->begin(), only->end(), name)) {
      if (!settledBefore(*stamp, readStart)) listing.youngLeftOut = true;
    } else {
      listing.files.push_back(Entry{std::move(name), *stamp});
    }
  }
  ::closedir(dir);
  std::sort(listing.files.begin(), listing.files.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return listing;
}

// Whether the files of `listing` are as it saw them, and none of its other names has become a
// regular file, looked at by name without listing the folder again (nor asking the owner for its
// names): for a folder whose own entry shows that no name was added, removed or renamed since.
bool unchangedByName(const std::string& path, const Listing& listing) {
  const UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return false;
  struct stat st {};
  for (const Entry& file : listing.files) {
    if (::fstatat(folder.get(), file.name.c_str(), &st, 0) != 0) return false;
    const std::optional<FileStamp> now = stampOf(st);
    if (!now || *now != file.stamp) return false;
  }
  for (const std::string& name : listing.others)
    if (::fstatat(folder.get(), name.c_str(), &st, 0) == 0 && stampOf(st)) return false;
  return true;
}

// What a snapshot holds in one issuer's name, and what its other files tell (CrlChoice).
struct NamedCrls {
  X509NamePtr issuer;
  std::vector<IndexedCrlPtr> crls;  // in the issuer's name, in file order
  bool otherIssuers = false;
  bool unreadable = false;
  bool tooLarge = false;
};

// Of the CRLs in an issuer's name, those that one of a set of keys verifies.
struct VerifiedCrls {
  std::vector<std::string> keys;  // the keys' SubjectPublicKeyInfo, sorted
  int ignored = 0;                // the others
  // Latest thisUpdate first, equals in file order: the first whose window holds at a time is the
  // CRL chosen then.
  std::vector<IndexedCrlPtr> newestFirst;
};

std::shared_ptr<const NamedCrls> namedCrlsOf(const CrlFolder& folder, const X509_NAME* issuer) {
  auto named = std::make_shared<NamedCrls>();
  named->issuer.reset(X509_NAME_dup(issuer));
  for (const CrlFolderFile& file : folder.files) {
    switch (file.kind) {
      case CrlFolderFile::Kind::Unreadable:
        named->unreadable = true;
        continue;
      case CrlFolderFile::Kind::TooLarge:
        if (!file.headIssuer) {
          named->unreadable = true;
        } else if (X509_NAME_cmp(file.headIssuer.get(), issuer) == 0) {
          named->tooLarge = true;
        } else {
          named->otherIssuers = true;
        }
        continue;
      default:
        break;
    }
    for (const IndexedCrlPtr& crl : file.crls) {
      if (X509_NAME_cmp(crl->issuer(), issuer) != 0) {
        named->otherIssuers = true;
        continue;
      }
      named->crls.push_back(crl);
    }
  }
  return named;
}

std::vector<std::string> keyInfos(const std::vector<CrlSigningKey>& keys) {
  std::vector<std::string> infos;
  for (const CrlSigningKey& key : keys) infos.push_back(key.info);
  std::sort(infos.begin(), infos.end());
  infos.erase(std::unique(infos.begin(), infos.end()), infos.end());
  return infos;
}

std::shared_ptr<const VerifiedCrls> verifiedCrlsOf(const NamedCrls& named,
                                                   const std::vector<CrlSigningKey>& keys) {
  auto verified = std::make_shared<VerifiedCrls>();
  verified->keys = keyInfos(keys);
  for (const IndexedCrlPtr& crl : named.crls) {
    if (crlVerifiedBy(*crl, keys)) {
      verified->newestFirst.push_back(crl);
    } else {
      ++verified->ignored;
    }
  }
  std::stable_sort(
      verified->newestFirst.begin(), verified->newestFirst.end(),
      [](const IndexedCrlPtr& a, const IndexedCrlPtr& b) { return a->thisUpdate() > b->thisUpdate(); });
  return verified;
}

}  // namespace

// A snapshot never changes, nor do which of its CRLs a key verifies: chooseCrl finds both here
// after the first call for an issuer, and judges only the update windows at its own time. Bounded
// per snapshot (a process asks about a few issuers, each with one or two keys); what falls out is
// worked out again, from the CRLs' own memos of their signatures.
class CrlChoiceMemo {
 public:
  std::shared_ptr<const NamedCrls> named(const CrlFolder& folder, const X509_NAME* issuer) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (X509_NAME_cmp(it->named->issuer.get(), issuer) != 0) continue;
        m_entries.splice(m_entries.begin(), m_entries, it);
        return it->named;
      }
    }
    // Worked out outside the lock: with thousands of CRLs it takes a while.
    std::shared_ptr<const NamedCrls> named = namedCrlsOf(folder, issuer);
    if (!named->issuer) return named;
    std::list<Entry> dropped;  // freed after the lock is released
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_front(Entry{named, {}});
    while (m_entries.size() > kIssuers)
      dropped.splice(dropped.begin(), m_entries, std::prev(m_entries.end()));
    return named;
  }

  std::shared_ptr<const VerifiedCrls> verified(const NamedCrls& named,
                                               const std::vector<CrlSigningKey>& keys) {
    const std::vector<std::string> infos = keyInfos(keys);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (Entry* entry = find(named))
        for (const std::shared_ptr<const VerifiedCrls>& known : entry->verified)
          if (known->keys == infos) return known;
    }
    // The first time, a signature verification for every CRL in the issuer's name.
    std::shared_ptr<const VerifiedCrls> verified = verifiedCrlsOf(named, keys);
    std::shared_ptr<const VerifiedCrls> dropped;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Entry* entry = find(named)) {
      if (entry->verified.size() == kKeySets) {
        dropped = std::move(entry->verified.back());
        entry->verified.pop_back();
      }
      entry->verified.insert(entry->verified.begin(), verified);
    }
    return verified;
  }

 private:
  struct Entry {
    std::shared_ptr<const NamedCrls> named;
    std::vector<std::shared_ptr<const VerifiedCrls>> verified;  // most recently added first
  };

  Entry* find(const NamedCrls& named) {
    for (Entry& entry : m_entries)
      if (entry.named.get() == &named) return &entry;
    return nullptr;
  }

  static constexpr size_t kIssuers = 64;
  static constexpr size_t kKeySets = 4;
  std::mutex m_mutex;
  std::list<Entry> m_entries;  // most recently used first
};

namespace {

// What a file of the folder holds. `entry` becomes the stamp of the version read: the file may have
// been replaced since the folder was listed.
CrlFolderFile loadFile(const std::string& folder, Entry& entry, bool lookForCertificates) {
  CrlFolderFile file;
  file.name = entry.name;
  const std::string path = joinPath(folder, entry.name);
  struct stat st {};
  if (static_cast<std::uint64_t>(entry.stamp.size) > kMaxCrlFileBytes) {
    file.kind = CrlFolderFile::Kind::TooLarge;
    IndexedCrl::FileHead head = IndexedCrl::headOfFile(path, &st);
    if (const std::optional<FileStamp> read = stampOf(st)) entry.stamp = *read;
    file.headIssuer = std::shared_ptr<X509_NAME>(head.issuer.release(), X509_NAME_free);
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
  for (const IndexedCrlPtr& crl : file.crls) touchKnownCrl(crl);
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
    std::shared_ptr<const Listing> previousListing;
    std::vector<bool> previousSettled;
    bool lookByName = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (auto it = m_folders.begin(); it != m_folders.end(); ++it) {
        if (!(it->key == key)) continue;
        const bool folderUnchanged = it->settled && it->folder == folderStamp;
        if (folderUnchanged && now - it->stampedAt < kFolderRecheckInterval) {
          m_folders.splice(m_folders.begin(), m_folders, it);
          return it->snapshot;
        }
        previous = it->snapshot;
        previousListing = it->listing;
        previousSettled = it->filesSettled;
        lookByName = folderUnchanged;
        break;
      }
    }
    // No name was added, removed or renamed, and every file had settled: the files of the last
    // listing are looked at by name, one fstatat each.
    if (lookByName && unchangedByName(path, *previousListing)) {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (auto it = m_folders.begin(); it != m_folders.end(); ++it) {
        if (!(it->key == key) || it->snapshot != previous) continue;
        it->stampedAt = now;
        m_folders.splice(m_folders.begin(), m_folders, it);
        break;
      }
      return previous;
    }
    std::vector<std::string> names;
    if (listNames) {
      names = (*listNames)();
      std::sort(names.begin(), names.end());
    }
    auto listing = std::make_shared<Listing>(stampFiles(path, listNames ? &names : nullptr, readStart));
    std::vector<Entry>& files = listing->files;
    static const std::vector<Entry> kNoFiles;
    const std::vector<Entry>& previousFiles = previousListing ? previousListing->files : kNoFiles;
    std::vector<bool> filesSettled(files.size(), false);
    auto fresh = std::make_shared<CrlFolder>();
    fresh->path = path;
    fresh->choices = std::make_shared<CrlChoiceMemo>();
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
    const bool settled = settledBefore(folderStamp, readStart) && !listing->youngLeftOut &&
                         std::all_of(filesSettled.begin(), filesSettled.end(), [](bool b) { return b; });
    std::lock_guard<std::mutex> lock(m_mutex);
    m_folders.remove_if([&](const Cached& c) { return c.key == key; });
    m_folders.push_front(
        Cached{key, folderStamp, std::move(listing), std::move(filesSettled), snapshot, now, settled});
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
    std::shared_ptr<const Listing> listing;  // with the stamps of the versions read
    std::vector<bool> filesSettled;          // whether what was read of each file may be kept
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

}  // namespace

CrlFolderPtr crlFolder(const std::string& path, const std::function<std::vector<std::string>()>* listNames,
                       bool lookForCertificates) {
  return crlFolders().get(path, listNames, lookForCertificates);
}

CrlChoice chooseCrl(const CrlFolder& folder, X509* cert, const TrustStore& trusted, time_t now) {
  CrlChoice choice;
  if (!cert) return choice;
  const X509_NAME* issuer = X509_get_issuer_name(cert);
  const std::shared_ptr<const NamedCrls> named =
      folder.choices ? folder.choices->named(folder, issuer) : namedCrlsOf(folder, issuer);
  choice.inIssuersName = static_cast<int>(named->crls.size());
  choice.otherIssuers = named->otherIssuers;
  choice.unreadable = named->unreadable;
  choice.tooLarge = named->tooLarge;
  if (!named->crls.empty()) {
    const std::vector<TrustedX509> candidates = trusted.issuerCandidates(cert);
    std::vector<X509*> issuers;
    for (const TrustedX509& c : candidates) issuers.push_back(c.get());
    const CrlIssuers signers = crlIssuersOf(cert, issuers);
    const std::shared_ptr<const VerifiedCrls> verified = folder.choices
                                                             ? folder.choices->verified(*named, signers.keys)
                                                             : verifiedCrlsOf(*named, signers.keys);
    choice.ignored = verified->ignored;
    if (!choice.tooLarge && !verified->newestFirst.empty()) {
      // The first that holds now is the newest current one; when none does, the newest.
      choice.crl = verified->newestFirst.front();
      for (const IndexedCrlPtr& crl : verified->newestFirst) {
        if (crlCurrentAt(*crl, now)) {
          choice.crl = crl;
          break;
        }
      }
    }
  }
  ERR_clear_error();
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

std::optional<std::string> crlFolderLimitNote(const CrlFolder& folder, const std::string& folderName) {
  for (const CrlFolderFile& file : folder.files)
    if (file.kind == CrlFolderFile::Kind::TooLarge)
      return folderName + " holds " + file.name + ", larger than " + std::to_string(kMaxCrlFileBytes >> 20) +
             " MiB, the limit of a CRL file; it was not read";
  return std::nullopt;
}

}  // namespace vesk
