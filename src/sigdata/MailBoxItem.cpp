#include <veskapi/core/MailBoxItem.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

namespace veskapi::core {

namespace {

// A decimal number as strtol reads it (leading white space, a sign, digits up to the first other
// character; no digits give 0), but one that leaves the range of an int is no number at all.
std::optional<int> readNumber(const wxString& piece) {
  size_t i = 0;
  while (i < piece.length() && (piece[i] == ' ' || (piece[i] >= '\t' && piece[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < piece.length() && (piece[i] == '+' || piece[i] == '-')) negative = piece[i++] == '-';
  int64_t value = 0;
  for (; i < piece.length() && piece[i] >= '0' && piece[i] <= '9'; ++i) {
    value = value * 10 + static_cast<int64_t>(piece[i].GetValue() - '0');
    if (value > static_cast<int64_t>(INT_MAX) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT_MAX || value < INT_MIN) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

CMailBoxItem::CMailBoxItem(int begin, int end, wxString from) : m_begin(begin), m_end(end), m_from(from) {}

CMailBoxItem::CMailBoxItem(wxString range, wxString from) : m_from(from) {
  wxString text = range;
  while (text.EndsWith(wxS(":"))) text.RemoveLast();
  std::vector<wxString> pieces;
  if (!text.empty()) {
    size_t start = 0;
    for (size_t colon = text.find(':'); colon != wxString::npos; colon = text.find(':', start)) {
      pieces.push_back(text.Mid(start, colon - start));
      start = colon + 1;
    }
    pieces.push_back(text.Mid(start));
  }
  if (pieces.size() != 2) return;
  const std::optional<int> begin = readNumber(pieces[0]);
  const std::optional<int> end = readNumber(pieces[1]);
  // A cut-down number would point into another message of the mailbox.
  if (!begin || !end) {
    m_begin = m_end = -1;
    return;
  }
  m_begin = *begin;
  m_end = *end;
}

CMailBoxItem::CMailBoxItem(CMailBoxItem* other) {
  if (!other) return;
  m_begin = other->m_begin;
  m_end = other->m_end;
  m_from = other->m_from;
  m_index = other->m_index;
}

CMailBoxItem::~CMailBoxItem() = default;

wxString CMailBoxItem::getFrom() const { return m_from; }
int CMailBoxItem::getPartBegin() const { return m_begin; }
int CMailBoxItem::getPartEnd() const { return m_end; }
int CMailBoxItem::getIndex() const { return m_index; }
void CMailBoxItem::setIndex(int index) { m_index = index; }

}  // namespace veskapi::core
