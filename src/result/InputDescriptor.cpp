/*
 * Describes an input by its file name and an optional signature name, each with a display form.
 * The constructors start each display name equal to its name. After that, only the display names
 * can change, so getFilename and getSigname keep the values given at construction.
 */
#include <veskapi/core/InputDescriptor.h>

namespace veskapi::core {

CInputDescriptor::CInputDescriptor() = default;

CInputDescriptor::CInputDescriptor(wxString filename) : m_filename(filename), m_displayname(filename) {}

CInputDescriptor::CInputDescriptor(wxString filename, wxString signame)
    : m_filename(filename), m_signame(signame), m_displayname(filename), m_displaySigname(signame) {}

CInputDescriptor::~CInputDescriptor() = default;

wxString CInputDescriptor::getFilename() { return m_filename; }

wxString CInputDescriptor::getSigname() { return m_signame; }

wxString CInputDescriptor::getDisplayname() { return m_displayname; }

wxString CInputDescriptor::getDisplaySigname() { return m_displaySigname; }

void CInputDescriptor::setDisplayName(wxString name) { m_displayname = name; }

void CInputDescriptor::setDisplaySigname(wxString name) { m_displaySigname = name; }

}  // namespace veskapi::core
