/*
 * Passes card operations through to the vesk/smartcard.h SC_ functions, giving each the reader
 * index and returning the platform's answer, sometimes turned into a bool. PermanentLogin and
 * ChangePIN also log a card failure when the code is non-zero. The PIN dialog hookup relies on one
 * static handler pointer shared by every caller: SetPINDialogEventHandler stores it and registers
 * DefaultPINDialogCallbackFunc with the platform, and that callback forwards each request to the
 * stored handler. Two constant tables map card profile ids to display names and to the set of
 * multi-sign profiles.
 */
#include <veskapi/core/SmartcardModule.h>

#include "foundation/Log.h"
#include "provider/PlatformFailure.h"

#include <vesk/smartcard.h>

#include <array>
#include <utility>

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CSmartcardModule::m_logger, "CSmartcardModule");

// Shared by all instances and not owned here: the caller must keep the handler alive for as long
// as it is registered.
CPINDialogEventHandler* CSmartcardModule::m_dialogeventhandler = nullptr;

CPINDialogEventHandler::~CPINDialogEventHandler() = default;

namespace {

// Linear lookup table from profile id to display name. Ids are not contiguous (16 to 19 are
// absent, for one), so an id that is not listed yields an empty name in getCardProfileName.
constexpr std::array<std::pair<int, const char*>, 53> kProfileNames{{
    {1, "TELESEC"},
    {2, "DTRUST 1K"},
    {3, "TELESEC 3"},
    {4, "TELESEC 3 M"},
    {5, "SIGNTRUST"},
    {6, "SIGNTRUST 2K"},
    {7, "DATEV"},
    {8, "STRUST"},
    {9, "SETCOS 441"},
    {10, "MEDISIGN 1K"},
    {11, "MEDISIGN 2K"},
    {12, "STRUST MS"},
    {13, "SIGNTRUST 2K M"},
    {14, "SIGNTRUST 2K M100"},
    {15, "QUOVADIS 1K"},
    {20, "TALVOS 43B"},
    {21, "QUOVADIS 2K"},
    {22, "DTRUST MS"},
    {23, "DTRUST MC"},
    {24, "DTRUST SS"},
    {25, "DTRUST SC"},
    {26, "TCTRUST MS"},
    {27, "TCTRUST SS"},
    {28, "D-TRUST multicard 2.0 2ce"},
    {29, "D-TRUST card 2.4 2ce"},
    {30, "SIGNTRUST 2K 9"},
    {31, "SIGNTRUST 2K 9 M100"},
    {32, "SIGNTRUST 2K 9 M"},
    {40, "SUISSID"},
    {41, "SUISSIDEIDI V"},
    {50, "LIVINGDATA"},
    {51, "QUOVADIS 44"},
    {60, "DTRUST 30 ADV"},
    {61, "D-TRUST Card V3.0 standard"},
    {62, "D-TRUST Card V3.0 batch100"},
    {63, "D-TRUST Card V3.0 multicard"},
    {70, "SIGNTRUST 35 S"},
    {71, "SIGNTRUST 35 M"},
    {72, "SIGNTRUST 35 M100"},
    {74, "BNotK Signaturkarte 3.5"},
    {75, "TCOS3 V2"},
    {76, "SIGNTRUST 35 DGN"},
    {77, "D-TRUST Card V3.1 standard"},
    {78, "D-TRUST Card V3.1 batch100"},
    {79, "D-TRUST Card V3.1 multicard"},
    {80, "D-TRUST Card V3.4 standard"},
    {81, "D-TRUST Card V3.4 multicard"},
    {82, "BEA Mittarbeiter Karte"},
    {83, "D-TRUST Card 4.1 Std. RSA"},
    {84, "D-TRUST Card 4.1 M100 ECC"},
    {85, "D-TRUST Card 4.1 Multi ECC"},
    {86, "D-TRUST Card 4.4 Std. RSA"},
    {87, "D-TRUST Card 4.4 Multi ECC"},
}};

// The profile ids that isMultiSignCardProfile accepts. Each of them also appears in kProfileNames.
constexpr std::array<int, 21> kMultiSignProfiles{4,  12, 13, 14, 20, 22, 23, 26, 31, 32, 62,
                                                 63, 71, 72, 74, 78, 79, 81, 84, 85, 87};

// Reads a card object and releases it at once: the answer is always 0, whatever was read.
int readAndRelease(int (*read)(int, unsigned char**, unsigned int*), int reader) {
  unsigned char* object = nullptr;
  unsigned int length = 0;
  read(reader, &object, &length);
  // Since object starts as null, a read that fills in nothing hands null to the free call.
  SC_FreeTCOSCardObject(object);
  return 0;
}

}  // namespace

int CSmartcardModule::GetCardType(int reader) { return SC_GetCardType(reader); }
int CSmartcardModule::PermanentLogin(int reader, int value, bool on, char* pin) {
  // The C interface takes the flag as an int, 1 or 0.
  const int code = SC_PermanentLogin(reader, value, on ? 1 : 0, pin);
  if (code != 0) detail::logFailureReason(m_logger, "PermanentLogin", detail::FailedAt::Card);
  return code;
}
// Only an answer of exactly 1 means PIN pad support; any other value, including an error code,
// reads as false.
bool CSmartcardModule::GetReaderPINPADSupport(int reader) { return SC_GetReaderPINPADSupport(reader) == 1; }
int CSmartcardModule::CheckPermanentLogin(int reader, int value) {
  return SC_CheckPermanentLogin(reader, value);
}
bool CSmartcardModule::ChangePIN(int reader, char* oldPin, char* newPin) {
  if (SC_ChangePIN(reader, oldPin, newPin) == 0) return true;
  detail::logFailureReason(m_logger, "ChangePIN", detail::FailedAt::Card);
  return false;
}
int CSmartcardModule::WriteTCOSIFDPubkey(int reader) { return SC_WriteTCOSIFDPubkey(reader); }
int CSmartcardModule::CheckTCOSIFDPubkey(int reader) { return SC_CheckTCOSIFDPubkey(reader); }

int CSmartcardModule::ReadTCOSCardCert(int reader) { return readAndRelease(SC_ReadTCOSCardCert, reader); }
int CSmartcardModule::ReadTCOSCardPubkey(int reader) { return readAndRelease(SC_ReadTCOSCardPubkey, reader); }

int CSmartcardModule::CheckTCOSStausPW(int reader, int value) { return SC_CheckTCOSStausPW(reader, value); }
int CSmartcardModule::CheckTCOSStausSigPW(int reader, int value) {
  return SC_CheckTCOSStausSigPW(reader, value);
}
int CSmartcardModule::InitTCOSCard(int reader, char* pin, char* puk) {
  return SC_InitTCOSCard(reader, pin, puk);
}
int CSmartcardModule::InitTCOSCardSig(int reader, char* pin, char* puk) {
  return SC_InitTCOSCardSig(reader, pin, puk);
}
int CSmartcardModule::IsSmartCardSupported(int reader) { return SC_IsSmartCardSupported(reader); }
SmartCardProfileType CSmartcardModule::GetSmartCardProfileType(int reader) {
  return SC_GetSmartCardProfileType(reader);
}
// Unlike the PIN pad check, any non-zero answer counts as present.
bool CSmartcardModule::IsSmartCardPresent(int reader) { return SC_IsSmartCardPresent(reader) != 0; }
int CSmartcardModule::IsSmartCardSignHashAlgoSupported(int reader, int hashAlgo) {
  return SC_IsSmartCardHashAlgoSupported(reader, hashAlgo);
}

bool CSmartcardModule::InitLogging(wxString file, int level) {
  VLOG_DEBUG(m_logger, "entering CSmartcardModule::InitLogging");
  VLOG_DEBUG(m_logger, "filename: " << file);
  // The UTF-8 buffer lives until the end of this full expression, so the pointer stays valid for
  // the whole platform call.
  return SC_InitLogging(file.utf8_str().data(), level) != 0;
}

int CSmartcardModule::SetLogLevel(int level) { return SC_SetLogLevel(level); }
int CSmartcardModule::GetLogLevel() { return SC_GetLogLevel(); }
int CSmartcardModule::SetLanguage(int language) { return SC_SetLanguage(language); }
int CSmartcardModule::GetLanguage() { return SC_GetLanguage(); }
int CSmartcardModule::Tmp(int value) { return SC_Tmp(value); }

bool CSmartcardModule::IsUsePINDialogCallback() { return SC_GetUsePINDialogCallback() != 0; }
void CSmartcardModule::SetUsePINDialogCallback(bool on) { SC_SetUsePINDialogCallback(on ? 1 : 0); }
// Reads the same platform flag as IsUsePINDialogCallback, so both always agree.
bool CSmartcardModule::DoUsePINDialogCallback() { return SC_GetUsePINDialogCallback() != 0; }
bool (*CSmartcardModule::GetPINDialogCallbackFunc())(CPINDialogCallbackParams*) {
  return SC_GetPINDialogCallbackFunc();
}
void CSmartcardModule::SetPINDialogCallbackFunc(bool (*function)(CPINDialogCallbackParams*)) {
  SC_SetPINDialogCallbackFunc(function);
}

CPINDialogEventHandler* CSmartcardModule::GetPINDialogEventHandler() { return m_dialogeventhandler; }

// The handler is stored before the callback is registered, so DefaultPINDialogCallbackFunc finds
// it from the first request. A null handler unregisters the callback and turns callback use off,
// and a non-null one turns it on.
void CSmartcardModule::SetPINDialogEventHandler(CPINDialogEventHandler* handler) {
  m_dialogeventhandler = handler;
  SetPINDialogCallbackFunc(handler ? DefaultPINDialogCallbackFunc : nullptr);
  SetUsePINDialogCallback(handler != nullptr);
}

bool CSmartcardModule::isMultiSignCardProfile(int profile) {
  for (int id : kMultiSignProfiles)
    if (id == profile) return true;
  return false;
}

// When no card is present the answer is false without the profile ever being read.
bool CSmartcardModule::IsSmartCardMultiSign(int reader) {
  if (!IsSmartCardPresent(reader)) return false;
  return isMultiSignCardProfile(SC_GetSmartCardProfileType(reader));
}

// Names are stored as UTF-8 and converted on return. Example: profile 28 gives "D-TRUST multicard
// 2.0 2ce", while 16 gives an empty string.
wxString CSmartcardModule::getCardProfileName(int profile) {
  for (const auto& [id, name] : kProfileNames)
    if (id == profile) return wxString::FromUTF8(name);
  return wxString();
}

// There is no presence check here, unlike IsSmartCardMultiSign, so the name depends on whatever
// profile the platform reports.
wxString CSmartcardModule::getSmartCardName(int reader) {
  return getCardProfileName(SC_GetSmartCardProfileType(reader));
}

}  // namespace veskapi::core

// This is the function the platform calls back. When no handler is set it declines with false
// rather than showing a dialog.
bool DefaultPINDialogCallbackFunc(CPINDialogCallbackParams* params) {
  veskapi::core::CPINDialogEventHandler* handler =
      veskapi::core::CSmartcardModule::GetPINDialogEventHandler();
  return handler ? handler->onPINDialog(params) : false;
}
