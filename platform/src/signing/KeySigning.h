#ifndef VESK_SIGNING_KEYSIGNING_H
#define VESK_SIGNING_KEYSIGNING_H

// Signing with a key already found: what the entry points of vesk/signing.h share once they have
// read their arguments. No exception is caught here; the entry points run these through guarded().

#include "signing/PdfAppearance.h"
#include "signing/SigningKey.h"

#include <optional>

namespace vesk {

// The visible box of a PDF signature, as the visible calls take it; `layers`: the /n0 /n2 /FRM form.
struct PdfSignatureBox {
  int page = -1, anchor = 0, x = 0, y = 0, width = 0, height = 0;
  bool layers = false;
  pdf::BoxContent content;
};

// A box without content from the six leading numbers of the visible calls.
PdfSignatureBox signatureBox(int page, int anchor, int x, int y, int width, int height);

// An embedded signature of `input` into `output`, invisible without a box, without lock;
// `signingDate` as the PDF calls take it (NULL: now). A signature timestamp (when the family has a
// server) goes into the signature only.
int signPdfWithKey(const char* input, const char* output, const char* reason, const char* location,
                   const char* signerName, const char* signingDate, const std::optional<PdfSignatureBox>& box,
                   const SigningKey& key);

// A detached CMS file of `input` written to `output`.
int signDetachedWithKey(const char* input, const char* output, const SigningKey& key);

}  // namespace vesk

#endif
