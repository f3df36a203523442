#ifndef VESK_TIFF_TIFFCONTENT_H
#define VESK_TIFF_TIFFCONTENT_H

// The content serialisation of a TIFF file: the bytes every signature of the file signs
// (platform/doc/tiff-signatures.md). The reader hands it out as the signed data; a signer digests
// it before it adds its signature. Both must use this one definition.

#include "tiff/TiffFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk::tiff {

// Tag of the first IFD that holds the signatures; left out of the serialisation.
constexpr std::uint16_t kSignatureTag = 65445;

enum class ContentStatus {
  Ok,
  NotTiff,      // no TIFF or BigTIFF header
  Damaged,      // a structure outside the file, a loop, a duplicate tag, a limit exceeded, ...
  TooLarge,     // the serialisation exceeds kMaxContentLength
  FileChanged,  // the file could not be read as planned (it shrank)
  Stopped,      // the sink asked to stop
};

constexpr std::uint64_t kMaxContentLength = 2147483647u;  // travels as an int

struct TiffHeader {
  bool bigEndian = false;
  bool bigTiff = false;
  std::uint64_t firstIfd = 0;
};

// Reads the 8- or 16-byte header. NotTiff when it is neither form.
ContentStatus readTiffHeader(const TiffFile& file, TiffHeader* header);

// Receives the serialisation in order, in pieces.
class ContentSink {
 public:
  virtual ~ContentSink() = default;
  // False stops the serialisation (ContentStatus::Stopped).
  virtual bool put(const unsigned char* data, std::size_t length) = 0;
};

// The serialisation of one file, planned from its directories: small fixed parts held here, the
// values and image data as ranges of the file, read only when written. Planning reads the IFDs
// and the strip and tile offsets, never the image data.
class ContentPlan {
 public:
  // Plans the serialisation of `file`; status() tells whether it can be made.
  explicit ContentPlan(const TiffFile& file);

  ContentStatus status() const { return m_status; }
  // Its length in bytes (at most kMaxContentLength when status() is Ok).
  std::uint64_t length() const { return m_length; }
  // Streams the serialisation to `sink`; the file is the one given to the constructor.
  ContentStatus write(ContentSink& sink) const;
  // Writes the serialisation into `out`, which holds length() bytes.
  ContentStatus writeTo(unsigned char* out) const;

 private:
  struct Piece {
    std::uint64_t offset;  // into m_fixed, or into the file
    std::uint64_t length;
    std::uint8_t element;  // 0: fixed bytes; else a file range of values this many bytes wide
  };
  friend class ContentPlanner;

  const TiffFile& m_file;
  bool m_swap = false;  // values are little-endian in the file
  ContentStatus m_status = ContentStatus::Damaged;
  std::uint64_t m_length = 0;
  std::string m_fixed;
  std::vector<Piece> m_pieces;
};

}  // namespace vesk::tiff

#endif
