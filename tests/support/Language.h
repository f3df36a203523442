#ifndef VESKAPI_TESTS_SUPPORT_LANGUAGE_H
#define VESKAPI_TESTS_SUPPORT_LANGUAGE_H

// The language of the library's messages (0 German, 1 English) for a scope or a whole test.

#include <veskapi/Msg.h>

#include <gtest/gtest.h>

namespace testutil {

// The message language for the lifetime of the object; the one before comes back afterwards.
class Language {
 public:
  explicit Language(int language) : m_old(I18N::CMsg::iLanguage) { I18N::CMsg::iLanguage = language; }
  ~Language() { I18N::CMsg::iLanguage = m_old; }
  Language(const Language&) = delete;
  Language& operator=(const Language&) = delete;

 private:
  int m_old;
};

// A fixture whose tests see English texts.
class EnglishTest : public ::testing::Test {
 private:
  Language m_language{1};
};

}  // namespace testutil

#endif
