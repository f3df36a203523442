#ifndef VESKAPI_TESTS_SUITABILITY_KEYOIDS_H
#define VESKAPI_TESTS_SUITABILITY_KEYOIDS_H

// Key algorithms the catalogue tests name, by object identifier.
namespace testoids {

inline constexpr char kRsa[] = "1.2.840.113549.1.1.1";
inline constexpr char kPss[] = "1.2.840.113549.1.1.10";
inline constexpr char kEcKey[] = "1.2.840.10045.2.1";

}  // namespace testoids

#endif
