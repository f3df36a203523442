#ifndef VESKAPI_CORE_CRYPTPROVIDER_H
#define VESKAPI_CORE_CRYPTPROVIDER_H

#include <veskapi/Export.h>

#include <wx/list.h>
#include <wx/string.h>

namespace veskapi::core {

class CCertRaw;

// Encrypts a message for certificates of the key stores "MY" (own certificates with their keys)
// and "ADDRESSBOOK" (other people's certificates), and decrypts a message when one of its
// recipients is a certificate of "MY". Messages are CMS (PKCS#7) enveloped data.
//
// The provider holds at most one plain and one encrypted message, and the recipient records
// (certificates of kind CIPHER, holding only serial number and issuer) of the encrypted one.
// Store certificates are loaded when the provider is built.
//
// Codes: 0 success; -1 no data given; -200 no such store certificate (or no recipients at all);
// -201 no plain message to encrypt; -204 no recipient of the message is a store certificate;
// -3 a message too large for the platform (2 GiB and more); any other code is the platform's
// (vesk/certstore.h), passed on unchanged.
class VESKAPI_EXPORT CCryptProvider {
 public:
  // Loads the store certificates; the text plays no part.
  explicit CCryptProvider(wxString name);
  virtual ~CCryptProvider();
  // Holds raw buffers and owned certificates: not copyable.
  CCryptProvider(const CCryptProvider&) = delete;
  CCryptProvider& operator=(const CCryptProvider&) = delete;

  // Appends the certificates of "MY" and then of "ADDRESSBOOK" to the store list (a second call
  // appends them again). Any non-empty selector loads nothing and gives 0. Returns the code of
  // the last certificate read, 0 when both stores are empty; entries that cannot be read are
  // skipped.
  int GetCryptCerts(wxString selector);
  void removeCerts();
  void removeCipherCerts();

  int getCertNum() const;
  // Borrowed; NULL outside 0 .. count-1.
  CCertRaw* getCert(int index) const;
  // The first store certificate whose serial number text equals `serial` ignoring case; borrowed.
  CCertRaw* getCert(wxString serial) const;
  int getCipherCertNum() const;
  CCertRaw* getCipherCert(int index) const;
  CCertRaw* getCipherCert(wxString serial) const;

  // Keeps a copy as the plain message and drops the encrypted one; -1 for NULL or length 0.
  int setMessage(unsigned char* data, unsigned int len);
  unsigned char* getMessage() const;  // borrowed
  unsigned int getMessageLen() const;
  // Keeps a copy as the encrypted message, drops the plain one and reads the recipients; returns
  // the code of reading them (processP7m), -1 for NULL or length 0.
  int setEncryptedMessage(unsigned char* data, unsigned int len);
  unsigned char* getEncryptedMessage() const;  // borrowed
  unsigned int getEncryptedMessageLen() const;

  // Encrypts the plain message for store certificate `index`; on success the result becomes the
  // encrypted message and its recipients are read. The plain message stays.
  int EncryptMessage(int index);
  // The same for `count` store certificates; a count of 0 or less gives -200.
  int EncryptMessage(int* indexes, int count);
  // Decrypts the encrypted message with the key of "MY" that belongs to a recipient; on success
  // the content becomes the plain message and the encrypted message is dropped. There is no
  // passphrase: only keys that the key store opens without one can decrypt.
  int DecryptMessage();
  // Rebuilds the recipient records from the encrypted message. Returns the code of the last
  // record read, 0 when the message has no recipients, and the platform's parse code when the
  // message is not enveloped data.
  int processP7m();

 private:
  void freeMessage();
  void freeEncryptedMessage();
  // Holds a copy of freshly encrypted output as the encrypted message and reads its recipients.
  void adoptEncryptedMessage(const unsigned char* data, int length);

  wxList* m_certs;        // of CCertRaw*, owned
  wxList* m_cipherCerts;  // of CCertRaw*, owned
  unsigned char* m_message = nullptr;
  unsigned int m_messageLen = 0;
  unsigned char* m_encryptedMessage = nullptr;
  unsigned int m_encryptedMessageLen = 0;
};

}  // namespace veskapi::core

#endif
