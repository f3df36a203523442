#ifndef VESKAPI_CORE_SMARTCARDMODULE_H
#define VESKAPI_CORE_SMARTCARDMODULE_H

#include <veskapi/Export.h>
#include <veskapi/core/PINDialogCallbackParams.h>
#include <veskapi/core/PINDialogEventHandler.h>

#include <log4cxx/logger.h>
#include <wx/string.h>

// The card layer's PIN requests go to the registered CPINDialogEventHandler; false without one.
VESKAPI_EXPORT bool DefaultPINDialogCallbackFunc(CPINDialogCallbackParams* params);

namespace veskapi::core {

// The card profile id that GetSmartCardProfileType answers.
typedef int SmartCardProfileType;

// The client's door to the card layer of the signing platform: card and PIN functions, the card
// layer's log and language, and the PIN dialog. Every operation is static. Readers are indexes
// as the reader enumeration counts them. Answers of the card layer pass through unchanged unless
// a comment says otherwise; calls the card layer cannot make on its PKCS#11 backend (card type,
// profile, the IFD-key calls, card initialisation, Tmp) answer its "not supported" code (-6).
class VESKAPI_EXPORT CSmartcardModule {
 public:
  CSmartcardModule() = default;
  virtual ~CSmartcardModule() = default;

  static int GetCardType(int reader);
  static int PermanentLogin(int reader, int value, bool on, char* pin);
  // The answer is exactly 1.
  static bool GetReaderPINPADSupport(int reader);
  static int CheckPermanentLogin(int reader, int value);
  // The answer is exactly 0.
  static bool ChangePIN(int reader, char* oldPin, char* newPin);
  static int WriteTCOSIFDPubkey(int reader);
  static int CheckTCOSIFDPubkey(int reader);
  // Read the card's certificate or public key and release it at once; always 0.
  static int ReadTCOSCardCert(int reader);
  static int ReadTCOSCardPubkey(int reader);
  static int CheckTCOSStausPW(int reader, int value);
  static int CheckTCOSStausSigPW(int reader, int value);
  static int InitTCOSCard(int reader, char* pin, char* puk);
  static int InitTCOSCardSig(int reader, char* pin, char* puk);
  static int IsSmartCardSupported(int reader);
  static SmartCardProfileType GetSmartCardProfileType(int reader);
  static bool IsSmartCardPresent(int reader);
  static int IsSmartCardSignHashAlgoSupported(int reader, int hashAlgo);
  // The card layer's answer (1 on success) as a bool.
  static bool InitLogging(wxString file, int level);
  static int SetLogLevel(int level);
  static int GetLogLevel();
  static int SetLanguage(int language);
  static int GetLanguage();
  static int Tmp(int value);

  static bool IsUsePINDialogCallback();
  static void SetUsePINDialogCallback(bool on);
  static bool DoUsePINDialogCallback();
  static bool (*GetPINDialogCallbackFunc())(CPINDialogCallbackParams*);
  static void SetPINDialogCallbackFunc(bool (*function)(CPINDialogCallbackParams*));

  // The registered handler (the client's, never deleted here); NULL until one is set.
  static CPINDialogEventHandler* GetPINDialogEventHandler();
  // Stores `handler`; a handler registers DefaultPINDialogCallbackFunc and switches the callback
  // on, NULL unregisters the function and switches it off.
  static void SetPINDialogEventHandler(CPINDialogEventHandler* handler);

  // Multi-signature card profiles, and the names of the card profiles ("" for unknown ids).
  static bool isMultiSignCardProfile(int profile);
  // False without a card, without asking for a profile.
  static bool IsSmartCardMultiSign(int reader);
  static wxString getCardProfileName(int profile);
  static wxString getSmartCardName(int reader);

  static log4cxx::LoggerPtr m_logger;

 private:
  static CPINDialogEventHandler* m_dialogeventhandler;
};

}  // namespace veskapi::core

#endif
