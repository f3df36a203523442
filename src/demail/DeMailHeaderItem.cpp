#include <veskapi/core/DeMailHeaderItem.h>

namespace veskapi::core {

CDeMailHeaderItem::CDeMailHeaderItem(wxString key, wxString value)
    : m_key(std::move(key)), m_value(std::move(value)) {}

CDeMailHeaderItem::CDeMailHeaderItem(CDeMailHeaderItem* other) {
  if (!other) return;
  m_key = other->m_key;
  m_value = other->m_value;
}

CDeMailHeaderItem::~CDeMailHeaderItem() = default;

wxString CDeMailHeaderItem::getKey() const { return m_key; }

wxString CDeMailHeaderItem::getValue() const { return m_value; }

}  // namespace veskapi::core
