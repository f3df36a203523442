/*
 * Keeps an optional background element, an optional signature element and an ordered list of
 * further elements, each a deep copy that the field owns and deletes. The copy constructor and
 * assignment build through copyFrom, which only adds to what the field already holds, so
 * assignment clears the field with release first. The setters and addElement copy their argument
 * and leave ownership of it with the caller. Reading the list goes by index or by an int cursor
 * that getFirstElement sets and getNextElement moves forward.
 */
#include <veskapi/core/SignatureFormField.h>

namespace veskapi::core {

namespace {

// Deletes the held element and holds a copy of `element`; the copy is made first, so `element`
// may be the held one.
void replaceWithCopy(CSignatureFormFieldElement*& held, const CSignatureFormFieldElement* element) {
  // A null element leaves the held one in place rather than clearing it.
  if (!element) return;
  CSignatureFormFieldElement* copy = new CSignatureFormFieldElement(*element);
  delete held;
  held = copy;
}

}  // namespace

CSignatureFormField::CSignatureFormField(const CSignatureFormField& other) : wxObject(other) {
  copyFrom(other);
}

CSignatureFormField& CSignatureFormField::operator=(const CSignatureFormField& other) {
  // Without this guard, release would delete the other field's elements before copyFrom reads
  // them.
  if (this == &other) return *this;
  release();
  copyFrom(other);
  return *this;
}

CSignatureFormField::~CSignatureFormField() { release(); }

// Pointers go back to null so that a later copyFrom, another release or the destructor never
// deletes them a second time.
void CSignatureFormField::release() {
  delete m_background;
  m_background = nullptr;
  delete m_signature;
  m_signature = nullptr;
  for (wxList::compatibility_iterator node = m_elements.GetFirst(); node; node = node->GetNext()) {
    // The list stores untyped data, so each item is cast back before delete to make its destructor
    // run.
    delete static_cast<CSignatureFormFieldElement*>(node->GetData());
  }
  m_elements.Clear();
}

void CSignatureFormField::copyFrom(const CSignatureFormField& other) {
  if (other.m_background) m_background = new CSignatureFormFieldElement(*other.m_background);
  if (other.m_signature) m_signature = new CSignatureFormFieldElement(*other.m_signature);
  int cursor = 0;
  // The cursor walk from getFirstElement keeps the list order, so the copy lists its elements the
  // same way.
  for (CSignatureFormFieldElement* e = other.getFirstElement(&cursor); e; e = other.getNextElement(&cursor)) {
    m_elements.Append(new CSignatureFormFieldElement(*e));
  }
}

void CSignatureFormField::setBackground(CSignatureFormFieldElement* element) {
  replaceWithCopy(m_background, element);
}

void CSignatureFormField::setSignature(CSignatureFormFieldElement* element) {
  replaceWithCopy(m_signature, element);
}

// Returns false and adds nothing for a null element; the caller still owns the argument.
bool CSignatureFormField::addElement(CSignatureFormFieldElement* element) {
  if (!element) return false;
  m_elements.Append(new CSignatureFormFieldElement(*element));
  return true;
}

int CSignatureFormField::getElementCount() const { return static_cast<int>(m_elements.GetCount()); }

CSignatureFormFieldElement* CSignatureFormField::getElement(int index) const {
  // Any index out of range, including -1, gives null instead of touching the list; the returned
  // element stays owned by the field.
  if (index < 0 || index >= getElementCount()) return nullptr;
  return static_cast<CSignatureFormFieldElement*>(m_elements.Item(static_cast<size_t>(index))->GetData());
}

// The cursor holds the index of the next element, or -1 once none is left. With three elements:
// first returns index 0 with cursor 1, next returns 1 with cursor 2, next returns 2 and sets the
// cursor to -1, and a further call returns null. With one element the cursor is -1 at once.
CSignatureFormFieldElement* CSignatureFormField::getFirstElement(int* cursor) const {
  const int count = getElementCount();
  if (count == 0) {
    if (cursor) *cursor = -1;
    return nullptr;
  }
  if (cursor) *cursor = count == 1 ? -1 : 1;
  return getElement(0);
}

CSignatureFormFieldElement* CSignatureFormField::getNextElement(int* cursor) const {
  // Without a cursor there is no position, so nothing is returned.
  if (!cursor) return nullptr;
  CSignatureFormFieldElement* element = getElement(*cursor);
  if (!element) {
    *cursor = -1;
    return nullptr;
  }
  ++*cursor;
  if (*cursor >= getElementCount()) *cursor = -1;
  return element;
}

}  // namespace veskapi::core
