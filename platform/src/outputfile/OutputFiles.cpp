// The C functions of vesk/outputfile.h over files/OutputFile.h, the one writer of whole outputs.

#include <vesk/outputfile.h>

#include "common/Guard.h"
#include "files/OutputFile.h"

#include <optional>
#include <string>
#include <utility>

struct vesk_output {
  vesk::OutputFile file;
};

namespace {

std::optional<vesk::OutputFile::Access> accessOf(int access) {
  switch (access) {
    case VESK_OUTPUT_SHARED:
      return vesk::OutputFile::Access::Shared;
    case VESK_OUTPUT_OWNER_ONLY:
      return vesk::OutputFile::Access::OwnerOnly;
    case VESK_OUTPUT_MODE_SET:
      return vesk::OutputFile::Access::AsSet;
    default:
      return std::nullopt;
  }
}

}  // namespace

int FILE_IsOutput(const char* target) {
  return vesk::guarded<int>(0, [&] { return target && vesk::writableOutput(target) ? 1 : 0; });
}

int FILE_CreateOutput(const char* target, int access, vesk_output** output, int* fd) {
  return vesk::guarded<int>(VESK_E_INTERNAL, [&] {
    const std::optional<vesk::OutputFile::Access> kind = accessOf(access);
    if (!target || !*target || !output || !fd || !kind) return VESK_E_ARGUMENT;
    std::optional<vesk::OutputFile> file = vesk::OutputFile::create(target, *kind);
    if (!file) return VESK_E_INTERNAL;
    *output = new vesk_output{std::move(*file)};
    *fd = (*output)->file.fd();
    return VESK_OK;
  });
}

int FILE_CommitOutput(vesk_output* output) {
  if (!output) return VESK_E_ARGUMENT;
  // Whether a file the thread pinned changed while it was read is the caller's to ask
  // (FILE_VersionChanged): a commit here answers for the output alone.
  const int code = vesk::guarded<int>(VESK_E_INTERNAL, [&] {
    if (output->file.commit()) return VESK_OK;
    return output->file.replacedMeanwhile() ? VESK_E_CHANGED : VESK_E_INTERNAL;
  });
  delete output;
  return code;
}

void FILE_DiscardOutput(vesk_output* output) { delete output; }
